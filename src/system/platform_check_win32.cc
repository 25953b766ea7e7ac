// The check mode's system calls on Windows. The usable processors: those of the
// process's affinity mask.
#include <io.h>
#include <windows.h>

#include <cerrno>

#include <bit>

#include "system/platform_check.h"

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

bool seek_to(int fd, std::uint64_t offset) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    errno = EBADF;
    return false;
  }
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace sequr::platform
