// Flushing many new files to their disk together: the fix mode writes each fixed file,
// and before it renames one over the old file, the file's bytes must be on the disk.
// One flush of a file system serves every file of it whose bytes were written before
// that flush began, so the workers that finish files at about the same time share one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace sequr {

class GroupSync {
 public:
  // Returns once what was written to the file open at fd, of the file system volume, is
  // on its disk: by a flush of the file system that began after this call, or by a
  // flush of the file alone where the system flushes no file system in one call. False
  // (errno set) when the flush failed.
  bool sync(int fd, std::uint64_t volume);

 private:
  // One file system's flushes. REQUIRES: m_ held.
  struct Volume {
    std::uint64_t asked = 0;  // the requests so far
    std::uint64_t done = 0;   // the requests a flush that has ended served
    bool running = false;     // a flush is under way
  };

  std::mutex m_;
  std::condition_variable flushed_;
  std::map<std::uint64_t, Volume> volumes_;  // GUARDED_BY(m_)
};

}  // namespace sequr
