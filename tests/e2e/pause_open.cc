// A test aid preloaded into the binary (LD_PRELOAD): the first open of the path named by
// SEQUR_PAUSE_OPEN stops the process (SIGSTOP) just before the file is opened, so that a
// test can change what the name designates at that moment and then let it continue
// (SIGCONT). Every other open goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool paused = false;

using OpenFn = int (*)(const char*, int, ...);

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  const char* at = std::getenv("SEQUR_PAUSE_OPEN");
  if (!paused && at != nullptr && std::strcmp(at, path) == 0) {
    paused = true;
    ::raise(SIGSTOP);
  }
  auto real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}
