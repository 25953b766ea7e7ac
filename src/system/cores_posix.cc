// The usable processors on a POSIX system: the process's affinity mask where the system
// keeps one (so that taskset and container limits count), else the processors online.
#include <sched.h>
#include <unistd.h>

#include "system/cores.h"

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

}  // namespace sequr::platform
