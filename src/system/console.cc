// Console stream buffers on the standard descriptors: reads of a whole buffer per system
// call, and writes of the buffer through the one write-all routine.
#include "system/console.h"

#include "system/interrupt.h"
#include "system/platform.h"
#include "system/write_all.h"

namespace sequr {

ConsoleBuf::ConsoleBuf(int fd, Mode mode) : fd_(fd) {
  if (mode == kWrite) setp(buf_, buf_ + kSize);
}

ConsoleBuf::int_type ConsoleBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A stop is honoured between reads too: an answer that never ends holds it up no more
  // than one buffer.
  const platform::Got got =
      stop_requested() ? platform::Got{-1, platform::kStopped} : platform::read(fd_, buf_, kSize);
  if (got.n > 0) {
    setg(buf_, buf_, buf_ + got.n);
    return traits_type::to_int_type(buf_[0]);
  }
  if (!got.ok() && error_ == 0) error_ = got.err;
  return traits_type::eof();
}

bool ConsoleBuf::drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  setp(buf_, buf_ + kSize);
  if (n == 0) return true;
  // A console that stopped taking bytes after a stop signal gets nothing more.
  if (error_ == platform::kStopped) return false;
  // What could not be written is dropped, so that a failed console does not hold up the
  // run; the first failure's reason is kept for the diagnostic at the end.
  const platform::Got w = write_all(fd_, buf_, n);
  if (!w.ok() && error_ == 0) error_ = w.err;
  return w.ok();
}

ConsoleBuf::int_type ConsoleBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize ConsoleBuf::xsputn(const char* s, std::streamsize n) {
  if (n < kSize) return std::streambuf::xsputn(s, n);
  if (!drain() || error_ == platform::kStopped) return 0;
  const platform::Got w = write_all(fd_, s, static_cast<std::size_t>(n));
  if (!w.ok()) {
    if (error_ == 0) error_ = w.err;
    return 0;
  }
  return n;
}

int ConsoleBuf::sync() { return drain() ? 0 : -1; }

namespace {

const ConsoleBuf* console_buf(const std::ios& stream) {
  return dynamic_cast<const ConsoleBuf*>(stream.rdbuf());
}

}  // namespace

int console_error(const std::ios& stream) {
  const ConsoleBuf* buf = console_buf(stream);
  return buf != nullptr ? buf->error() : 0;
}

int console_descriptor(const std::ios& stream) {
  const ConsoleBuf* buf = console_buf(stream);
  return buf != nullptr ? buf->fd() : -1;
}

}  // namespace sequr
