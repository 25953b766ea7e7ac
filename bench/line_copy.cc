// The floor of the record path: copies a file line by line, each line written back as an
// 80-column record (cut or blank-padded) and a line feed, in blocks of 128 KiB. No
// keyword, count, date or scratch work: the benchmark times it beside sequr and cat, so
// that every figure has next to it what reading and writing the records alone costs.
//
// Usage: line_copy INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlock = std::size_t{128} << 10;
constexpr std::size_t kCols = 80;

char* block() {
  auto* p = static_cast<char*>(std::aligned_alloc(4096, kBlock));
  if (p == nullptr) std::exit(2);
  return p;
}

[[noreturn]] void die(const char* what, const char* path) {
  std::fprintf(stderr, "line_copy: %s: %s: %s\n", path, what, std::strerror(errno));
  std::exit(1);
}

class Writer {
 public:
  Writer(int fd, const char* path) : fd_(fd), path_(path), buf_(block()) {}
  char* claim() {
    if (end_ + kCols + 1 > kBlock) flush();
    char* p = buf_ + end_;
    end_ += kCols + 1;
    return p;
  }
  void flush() {
    for (std::size_t done = 0; done < end_;) {
      ssize_t n = ::write(fd_, buf_ + done, end_ - done);
      if (n < 0) die("write", path_);
      done += static_cast<std::size_t>(n);
    }
    end_ = 0;
  }

 private:
  int fd_;
  const char* path_;
  char* buf_;
  std::size_t end_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: line_copy INPUT OUTPUT\n");
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY);
  if (in < 0) die("open", argv[1]);
  int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) die("create", argv[2]);
  Writer w(out, argv[2]);
  char* buf = block();
  char line[kCols];
  std::size_t kept = 0;  // bytes of the current line taken so far, at most kCols
  bool open_line = false;
  for (;;) {
    ssize_t n = ::read(in, buf, kBlock);
    if (n < 0) die("read", argv[1]);
    if (n == 0) break;
    const char* p = buf;
    const char* end = buf + n;
    while (p < end) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = nl ? nl : end;
      std::size_t take = static_cast<std::size_t>(stop - p);
      if (take > kCols - kept) take = kCols - kept;
      std::memcpy(line + kept, p, take);
      kept += take;
      open_line = true;
      if (nl == nullptr) break;
      char* rec = w.claim();
      std::memcpy(rec, line, kept);
      std::memset(rec + kept, ' ', kCols - kept);
      rec[kCols] = '\n';
      kept = 0;
      open_line = false;
      p = nl + 1;
    }
  }
  if (open_line) {
    char* rec = w.claim();
    std::memcpy(rec, line, kept);
    std::memset(rec + kept, ' ', kCols - kept);
    rec[kCols] = '\n';
  }
  w.flush();
  if (::close(out) != 0) die("close", argv[2]);
  return 0;
}
