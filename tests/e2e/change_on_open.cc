// A test aid preloaded into the binary (LD_PRELOAD): at the Nth open of the path named by
// SEQUR_CHANGE_OPEN (N from SEQUR_CHANGE_OPEN_AT, the first when unset) the file is first
// changed as another program would change it while it is checked, and then the open goes
// on: truncated to SEQUR_CHANGE_TRUNCATE bytes, or replaced by the file named by
// SEQUR_CHANGE_RENAME renamed over it (as an editor saves). Every other open goes straight
// through. The opens are counted across threads.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> opens{0};

using OpenFn = int (*)(const char*, int, ...);

void change(const char* path) {
  if (const char* size = std::getenv("SEQUR_CHANGE_TRUNCATE")) {
    if (::truncate(path, std::strtoll(size, nullptr, 10)) != 0) std::abort();
  } else if (const char* from = std::getenv("SEQUR_CHANGE_RENAME")) {
    if (::rename(from, path) != 0) std::abort();
  }
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  const char* at = std::getenv("SEQUR_CHANGE_OPEN");
  if (at != nullptr && std::strcmp(at, path) == 0) {
    const char* nth = std::getenv("SEQUR_CHANGE_OPEN_AT");
    if (opens.fetch_add(1) + 1 == (nth != nullptr ? std::strtol(nth, nullptr, 10) : 1)) {
      change(path);
    }
  }
  auto real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}
