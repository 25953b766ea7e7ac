// Writing a run of bytes out whole, with the stop rule of the kind of file.
#include "system/write_all.h"

#include "system/interrupt.h"

namespace sequr {
namespace {

bool regular(int fd) {
  bool reg = false;
  return platform::is_regular(fd, reg) && reg;
}

}  // namespace

platform::Got write_all(int fd, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const platform::Got w = platform::write(fd, buf + done, n - done);
    if (w.ok()) done += static_cast<std::size_t>(w.n);
    if (done == n) break;
    const bool stopped = w.ok() ? stop_requested() : w.err == platform::kStopped;
    if (!w.ok() && !stopped) return {static_cast<std::ptrdiff_t>(done), w.err};
    if (stopped && !regular(fd)) return {static_cast<std::ptrdiff_t>(done), platform::kStopped};
  }
  return {static_cast<std::ptrdiff_t>(done), 0};
}

}  // namespace sequr
