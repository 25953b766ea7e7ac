// The floor of a tree's fix: for each file named on standard input (one path a line,
// relative to the working folder), what the fix does on the disk and nothing else. Its
// bytes are read and written unchanged under a fresh name in its folder, all the new
// files are flushed to the disk together (one syncfs), and each is renamed over the old
// one, which frees the old file's blocks. No check, no mending, no batches: the benchmark
// times it beside `sequr --fix`, so that the fix's figure has next to it what its
// writing, flushing and replacing alone cost on the same disk.
//
// Usage: fix_floor [THREADS] < LIST      (THREADS: the processors, by default)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMaxFile = std::size_t{16} << 20;

[[noreturn]] void die(const char* what, const std::string& path) {
  std::fprintf(stderr, "fix_floor: %s: %s: %s\n", path.c_str(), what, std::strerror(errno));
  std::exit(1);
}

std::string fresh_name(const std::string& path) { return path + ".fix-floor"; }

// Reads the file whole and writes its bytes under its fresh name.
void write_anew(const std::string& path, char* buf) {
  int in = ::open(path.c_str(), O_RDONLY);
  if (in < 0) die("open", path);
  std::size_t got = 0;
  for (;;) {
    if (got == kMaxFile) die("read (file over 16 MiB)", path);
    ssize_t n = ::read(in, buf + got, kMaxFile - got);
    if (n < 0) die("read", path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(in);
  std::string fresh = fresh_name(path);
  int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) die("create", fresh);
  for (std::size_t done = 0; done < got;) {
    ssize_t n = ::write(out, buf + done, got - done);
    if (n < 0) die("write", fresh);
    done += static_cast<std::size_t>(n);
  }
  if (::close(out) != 0) die("close", fresh);
}

// Runs job on every file, on threads threads taking the files in turn.
template <class Job>
void on_all(const std::vector<std::string>& files, unsigned threads, Job job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t k; (k = next++) < files.size();) job(files[k]);
    });
  }
  for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  std::vector<std::string> files;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) files.push_back(line);
  }
  if (files.empty()) return 0;
  on_all(files, threads, [](const std::string& path) {
    thread_local std::unique_ptr<char[]> buf(new char[kMaxFile]);  // not zeroed
    write_anew(path, buf.get());
  });
  int any = ::open(".", O_RDONLY | O_DIRECTORY);
  if (any < 0 || ::syncfs(any) != 0) die("syncfs", ".");
  ::close(any);
  on_all(files, threads, [](const std::string& path) {
    if (::rename(fresh_name(path).c_str(), path.c_str()) != 0) die("rename", path);
  });
  return 0;
}
