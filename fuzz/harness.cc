// The fuzz targets' working directory, file helpers and failure report.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace sequr::fuzz {
namespace {

// Owns the directory; its destructor runs at process exit.
struct WorkDir {
  std::string path;
  WorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sequr-fuzz-XXXXXX";
    std::unique_ptr<char[]> buf(new char[templ.size() + 1]);
    std::memcpy(buf.get(), templ.c_str(), templ.size() + 1);
    if (mkdtemp(buf.get()) == nullptr) {
      std::fprintf(stderr, "fuzz: %s: mkdtemp: %s\n", templ.c_str(), std::strerror(errno));
      std::abort();
    }
    path = buf.get();
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& work_dir() {
  static const WorkDir dir;  // one per process, by design of the harness
  return dir.path;
}

void write_whole(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "fuzz: %s: write: %s\n", path.c_str(), std::strerror(errno));
    std::abort();
  }
}

std::string read_whole(const std::string& path, bool& found) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  found = fd >= 0;
  if (!found) return bytes;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool entry_exists(const std::string& path) {
  struct stat sb;
  return ::lstat(path.c_str(), &sb) == 0;
}

void remove_entry(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void broken(std::string_view what, std::string_view con_out, std::string_view con_err) {
  // Written with fwrite: the texts may hold NUL bytes, as names typed at a prompt can.
  auto put = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size() > 4000 ? 4000 : text.size(), stderr);
  };
  std::fputs("\n=== broken promise: ", stderr);
  put(what);
  std::fputs("\n--- console:\n", stderr);
  put(con_out);
  std::fputs("\n--- error stream:\n", stderr);
  put(con_err);
  std::fputs("\n", stderr);
  std::abort();
}

bool fixed_lines(std::string_view bytes, std::size_t width) {
  if (bytes.size() % (width + 1) != 0) return false;
  for (std::size_t at = 0; at < bytes.size(); at += width + 1) {
    if (bytes[at + width] != '\n') return false;
    if (std::memchr(bytes.data() + at, '\n', width) != nullptr) return false;
  }
  return true;
}

}  // namespace sequr::fuzz
