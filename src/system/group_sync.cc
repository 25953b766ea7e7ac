// Flushes of a file system shared by the files written before each began.
#include "system/group_sync.h"

#include "system/platform.h"

namespace sequr {

bool GroupSync::sync(int fd, std::uint64_t volume) {
  std::unique_lock lock(m_);
  Volume& v = volumes_[volume];
  const std::uint64_t mine = ++v.asked;
  while (v.done < mine) {
    if (v.running) {
      flushed_.wait(lock);
      continue;
    }
    // This thread flushes for every request so far, its own the last of them.
    v.running = true;
    const std::uint64_t upto = v.asked;
    lock.unlock();
    bool covers = false;
    const bool ok = platform::sync_volume(fd, covers);
    lock.lock();
    v.running = false;
    if (ok && covers) v.done = upto;
    flushed_.notify_all();
    if (!ok) return false;
    if (!covers) return true;  // the file alone was flushed: the others flush their own
  }
  return true;
}

}  // namespace sequr
