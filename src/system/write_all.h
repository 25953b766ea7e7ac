// The one routine that writes a run of bytes out whole: the output file, the scratch file
// and the console all write through it.
#pragma once

#include <cstddef>

#include "system/platform.h"

namespace sequr {

// Writes the n bytes at buf to fd, as many writes as it takes. A stop request met while
// it writes is decided here, by the kind of file: a regular file is written to the end
// (its writes end by themselves); a pipe, terminal or device is written on while it
// takes bytes within a quarter of a second, and gives up with kStopped once it does not,
// since the rest could wait for ever on a reader that has stopped reading. Returns the
// bytes written in n and the error that ended the writing (0 when all were written).
platform::Got write_all(int fd, const char* buf, std::size_t n);

}  // namespace sequr
