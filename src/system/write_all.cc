// Writing a run of bytes out whole, with the stop rule of the kind of file.
#include "system/write_all.h"

#include <algorithm>

#include "system/interrupt.h"

namespace sequr {
namespace {

bool regular(int fd) {
  bool reg = false;
  return platform::is_regular(fd, reg) && reg;
}

// After a stop a pipe, terminal or device is written only while it takes bytes: each
// write waits at most this long for room and is no larger than what a pipe with room
// takes at once (the least PIPE_BUF a system has), since a write to a reader that has
// stopped reading could wait for ever.
constexpr int kStopWaitMs = 250;
constexpr std::size_t kStopChunk = 512;

}  // namespace

platform::Got write_all(int fd, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::size_t chunk = n - done;
    if (stop_requested() && !regular(fd)) {
      if (!platform::wait_writable(fd, kStopWaitMs)) {
        return {static_cast<std::ptrdiff_t>(done), platform::kStopped};
      }
      chunk = std::min(chunk, kStopChunk);
    }
    const platform::Got w = platform::write(fd, buf + done, chunk);
    if (w.ok()) {
      done += static_cast<std::size_t>(w.n);
    } else if (w.err != platform::kStopped) {
      return {static_cast<std::ptrdiff_t>(done), w.err};
    }
    // Cut short by a stop: a regular file is written to the end; another file is written
    // on by the rule above.
  }
  return {static_cast<std::ptrdiff_t>(done), 0};
}

}  // namespace sequr
