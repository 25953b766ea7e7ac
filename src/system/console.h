// The console streams of the process: stream buffers over the standard descriptors 0, 1
// and 2. Unlike the library's own, they see the stop flag when a read or write is
// interrupted, and they keep the system's reason of a failed write for the diagnostic.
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

  // The errno value of the first write that failed; 0 while none has.
  int write_error() const { return write_error_; }
  int fd() const { return fd_; }

 protected:
  // A failed read throws std::system_error with the errno value (EINTR when a signal
  // asks the run to stop); the end of the input is the end of the stream.
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();  // writes the buffer out; false when a write failed

  int fd_;
  int write_error_ = 0;
  bool gave_up_ = false;  // after a stop signal the console stopped taking bytes
  char buf_[kSize];
};

// The errno value of the first failed write of a console stream whose buffer is a
// ConsoleBuf; 0 for other streams and while no write has failed.
int console_write_error(const std::ios& stream);

// The descriptor under a console stream whose buffer is a ConsoleBuf; -1 for other streams.
int console_descriptor(const std::ios& stream);

}  // namespace sequr
