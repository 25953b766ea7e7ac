// Console stream buffers on the standard descriptors: reads and writes of a whole buffer
// per system call, retried when a signal interrupts them unless it asks the run to stop.
#include "system/console.h"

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

bool ConsoleBuf::drain() {
  const char* p = pbase();
  const char* const end = pptr();
  // After a stop signal nothing more reaches the console: the run ends without words,
  // and a write to a console that has stopped reading (a pipe) could wait for ever.
  while (p < end && !stop_requested()) {
    const std::ptrdiff_t n = platform::write(fd_, p, static_cast<std::size_t>(end - p));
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

int console_write_error(const std::ios& stream) {
  const auto* buf = dynamic_cast<const ConsoleBuf*>(stream.rdbuf());
  return buf != nullptr ? buf->write_error() : 0;
}

}  // namespace sequr
