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

void pause_at(const char* path) {
  const char* at = std::getenv("SEQUR_PAUSE_OPEN");
  if (paused || at == nullptr || path == nullptr || std::strcmp(at, path) != 0) return;
  paused = true;
  ::raise(SIGSTOP);
}

using OpenFn = int (*)(const char*, int, ...);

int pass_on(const char* name, const char* path, int flags, mode_t mode) {
  pause_at(path);
  auto real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return pass_on("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return pass_on("open64", path, flags, mode);
}
