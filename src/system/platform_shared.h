// What the platform files share, written once: the retry rule of the calls that open,
// read and write, and the registry of the worker threads a stop cuts short. Each
// platform file keeps only how it wakes a thread. Included by the platform files alone.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "system/interrupt.h"
#include "system/platform.h"

namespace sequr::platform::shared {

// The retry rule of every open, read and write: a call that comes back interrupted
// (EINTR in errno, as a signal or a cancelled console read leaves it) is made again,
// unless a stop was requested: it then fails with kStopped.
template <typename Call>
Got retried(Call call) {
  for (;;) {
    const auto r = call();
    if (r >= 0) return {static_cast<std::ptrdiff_t>(r), 0};
    const int err = errno;
    if (err != EINTR) return {-1, err};
    if (stop_requested()) return {-1, kStopped};
  }
}

// The worker threads a stop cuts short, by the system's handle of a thread (Thread): a
// slot is free (0), being filled (1) or holds a running thread (2). A stop wakes the
// threads of the slots that hold one, from a signal handler or the console's thread:
// nothing here takes a lock or allocates.
template <typename Thread>
class CutShortSlots {
 public:
  // A free slot for the calling thread, into which own(handle) puts the thread's handle
  // (the handle the slot held before given, so that it can be released); -1 when every
  // slot is taken or own fails.
  template <typename Own>
  int take(Own own) {
    for (int i = 0; i < kCutShortThreads; ++i) {
      int free = 0;
      if (!state_[i].compare_exchange_strong(free, 1)) continue;
      if (!own(threads_[i])) {
        state_[i].store(0, std::memory_order_release);
        return -1;
      }
      state_[i].store(2, std::memory_order_release);
      return i;
    }
    return -1;
  }

  void give_back(int slot) {
    if (slot >= 0) state_[slot].store(0, std::memory_order_release);
  }

  // Calls wake with the handle of each thread that holds a slot.
  template <typename Wake>
  void wake_all(Wake wake) {
    for (int i = 0; i < kCutShortThreads; ++i) {
      if (state_[i].load(std::memory_order_acquire) == 2) wake(threads_[i]);
    }
  }

 private:
  static_assert(std::atomic<int>::is_always_lock_free);
  std::atomic<int> state_[kCutShortThreads] = {};
  Thread threads_[kCutShortThreads] = {};
};

}  // namespace sequr::platform::shared
