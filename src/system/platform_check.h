// The system calls the check mode adds: the processors the process may use, and reading
// a file from a given byte on. One source file per kind of system.
#pragma once

#include <cstdint>

namespace sequr::platform {

// The processors the process may run on now (its affinity, where the system has one);
// at least 1.
int usable_cores();

// Moves fd to byte offset of the file; false with errno set.
bool seek_to(int fd, std::uint64_t offset);

}  // namespace sequr::platform
