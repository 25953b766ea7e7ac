// The check mode's system calls on a POSIX system. The usable processors: the process's
// affinity mask where the system keeps one (so that taskset and container limits count),
// else the processors online.
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include "system/platform_check.h"

namespace sequr::platform {

int usable_cores() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool seek_to(int fd, std::uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

}  // namespace sequr::platform
