// The console streams of the process: stream buffers over the standard descriptors 0, 1
// and 2. Unlike the library's own, they see the stop flag, and they keep the system's
// reason of a failed read or write for the diagnostic.
#pragma once

#include <ios>
#include <streambuf>

namespace sequr {

class ConsoleBuf : public std::streambuf {
 public:
  static constexpr std::streamsize kSize = 8192;
  enum Mode { kRead, kWrite };

  ConsoleBuf(int fd, Mode mode);
  ConsoleBuf(const ConsoleBuf&) = delete;
  ConsoleBuf& operator=(const ConsoleBuf&) = delete;

  // The error number of the first read or write that failed (kStopped for one that a
  // stop request cut short or met); 0 while none has.
  int error() const { return error_; }
  int fd() const { return fd_; }

 protected:
  // A failed read, and a read once a stop has been requested, is the end of the stream,
  // with error() telling why; the end of the input is the end of the stream too.
  int_type underflow() override;
  int_type overflow(int_type c) override;
  // A piece larger than the buffer goes out in one write, after what the buffer holds.
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();  // writes the buffer out; false when a write failed

  int fd_;
  int error_ = 0;
  char buf_[kSize];
};

// The error number of the first failed read or write of a console stream whose buffer is
// a ConsoleBuf; 0 for other streams and while none has failed.
int console_error(const std::ios& stream);

// The descriptor under a console stream whose buffer is a ConsoleBuf; -1 for other streams.
int console_descriptor(const std::ios& stream);

}  // namespace sequr
