// Console stream buffers on the standard descriptors: reads and writes of a whole buffer
// per system call, retried when a signal interrupts them unless it asks the run to stop.
#include "system/console.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "system/interrupt.h"
#include "system/platform.h"

namespace sequr {

ConsoleBuf::ConsoleBuf(int fd, Mode mode) : fd_(fd) {
  if (mode == kWrite) setp(buf_, buf_ + kSize);
}

ConsoleBuf::int_type ConsoleBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const std::ptrdiff_t n = platform::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      setg(buf_, buf_, buf_ + n);
      return traits_type::to_int_type(buf_[0]);
    }
    if (n == 0) return traits_type::eof();
    if (errno == EINTR && !stop_requested()) continue;
    throw std::system_error(errno, std::system_category(), "read");
  }
}

namespace {

// After a stop signal the console is still written, so that it ends level with the
// output, but only while it takes what is written: each write waits at most this long
// for room and is no larger than what a pipe with room takes at once (the least
// PIPE_BUF a system has), since a write to a console that has stopped reading (a pipe)
// could wait for ever.
constexpr int kStopWaitMs = 250;
constexpr std::size_t kStopChunk = 512;

}  // namespace

bool ConsoleBuf::drain() {
  const char* p = pbase();
  const char* const end = pptr();
  while (p < end && !gave_up_) {
    std::size_t n_max = static_cast<std::size_t>(end - p);
    if (stop_requested()) {
      gave_up_ = !platform::wait_writable(fd_, kStopWaitMs);
      if (gave_up_) break;  // nothing more reaches this console
      n_max = std::min(n_max, kStopChunk);
    }
    const std::ptrdiff_t n = platform::write(fd_, p, n_max);
    if (n >= 0) {
      p += n;
    } else if (errno != EINTR) {
      // What could not be written is dropped, so that a failed console does not hold up
      // the run; the first failure's reason is kept for the diagnostic at the end.
      if (write_error_ == 0) write_error_ = errno;
      break;
    }
  }
  const bool written = p == end;
  setp(buf_, buf_ + kSize);
  return written;
}

ConsoleBuf::int_type ConsoleBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int ConsoleBuf::sync() { return drain() ? 0 : -1; }

namespace {

const ConsoleBuf* console_buf(const std::ios& stream) {
  return dynamic_cast<const ConsoleBuf*>(stream.rdbuf());
}

}  // namespace

int console_write_error(const std::ios& stream) {
  const ConsoleBuf* buf = console_buf(stream);
  return buf != nullptr ? buf->write_error() : 0;
}

int console_descriptor(const std::ios& stream) {
  const ConsoleBuf* buf = console_buf(stream);
  return buf != nullptr ? buf->fd() : -1;
}

}  // namespace sequr
