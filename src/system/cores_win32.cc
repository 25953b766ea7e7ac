// The usable processors on Windows: those of the process's affinity mask.
#include <windows.h>

#include <bit>

#include "system/cores.h"

namespace sequr::platform {

int usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace sequr::platform
