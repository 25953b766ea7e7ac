// A test aid preloaded into the binary (LD_PRELOAD): the first flush of a file system
// (syncfs) stops the process (SIGSTOP) just before it is made, so that a test can look
// at the fixed files waiting for it, change one or ask the run to stop, and then let it
// continue (SIGCONT). Every later flush goes straight through.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> paused{false};

using SyncFn = int (*)(int);

}  // namespace

extern "C" int syncfs(int fd) {
  if (!paused.exchange(true)) ::raise(SIGSTOP);
  auto real = reinterpret_cast<SyncFn>(::dlsym(RTLD_NEXT, "syncfs"));
  return real(fd);
}
