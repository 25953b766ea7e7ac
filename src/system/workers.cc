// The worker threads and the order of their results.
#include "system/workers.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "system/platform.h"

namespace sequr {

int hardware_threads() { return platform::usable_cores(); }

namespace {

// A worker's place among the threads a stop cuts short, for as long as it runs.
class CutShort {
 public:
  CutShort() : slot_(platform::cut_short_on_stop()) {}
  ~CutShort() { platform::no_longer_cut_short(slot_); }
  CutShort(const CutShort&) = delete;
  CutShort& operator=(const CutShort&) = delete;

 private:
  int slot_;
};

}  // namespace

void run_threads(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(n > 1 ? n - 1 : 0));
  for (int i = 1; i < n; ++i) {
    try {
      threads.emplace_back([&body, i] {
        const CutShort cut;
        body(i);
      });
    } catch (const std::system_error&) {
      break;  // the threads the system gives do the work
    } catch (const std::bad_alloc&) {
      break;  // likewise when the memory for another thread cannot be had
    }
  }
  body(0);
  for (std::thread& t : threads) t.join();
}

InOrder::InOrder(std::uint64_t window, std::uint64_t max_window, Write write)
    : window_(window), write_(std::move(write)), slots_(max_window) {}

bool InOrder::next(const std::function<bool()>& take, std::uint64_t& ticket,
                   const std::function<bool()>& may_take) {
  std::unique_lock lock(m_);
  auto ready = [&] {
    const std::uint64_t window = std::min<std::uint64_t>(window_, slots_.size());
    return stopped_ || (taken_ - head_.load() < window && (!may_take || may_take()));
  };
  if (!ready()) {
    ++room_waiters_;
    room_.wait(lock, ready);
    --room_waiters_;
  }
  if (stopped_) return false;
  if (!take()) {
    // None is left, now or later: the workers that wait for room, or for may_take (which
    // may never allow again), are let go too.
    stopped_ = true;
    room_.notify_all();
    return false;
  }
  ticket = taken_++;
  return true;
}

void InOrder::wait_first(std::uint64_t t) {
  if (first(t)) return;
  std::unique_lock lock(m_);
  ++turn_waiters_;
  turn_.wait(lock, [&] { return head_.load() == t; });
  --turn_waiters_;
}

void InOrder::finish(std::uint64_t t, Texts&& texts) {
  Slot& slot = slots_[t % slots_.size()];
  slot.texts = std::move(texts);
  slot.done.store(true);  // seq_cst, as writing_'s changes: see write_ready
  write_ready();
}

// Whoever finds the head's job finished writes: the one thread that wins writing_, the
// others leave it to that one. After giving writing_ up the writer looks once more, for
// a job that finished while it still held it. Both sides store, then load the other's
// flag (done, writing_), so all four are sequentially consistent: at least one of them
// sees the other's store, and the texts are never left unwritten.
void InOrder::write_ready() {
  for (;;) {
    bool idle = false;
    if (!writing_.compare_exchange_strong(idle, true)) return;
    for (;;) {
      const std::uint64_t h = head_.load();
      Slot& slot = slots_[h % slots_.size()];
      if (!slot.done.load(std::memory_order_acquire)) break;
      Texts texts = std::move(slot.texts);
      slot.texts = Texts{};
      slot.done.store(false, std::memory_order_relaxed);
      write_(texts);
      head_.store(h + 1);
      wake();
    }
    writing_.store(false);
    if (!slots_[head_.load() % slots_.size()].done.load()) return;
  }
}

// Only those who wait are woken: most jobs never do. A waiter counts itself under the
// lock before it looks at the head, so that taking the lock here before the notice
// loses no wake-up.
void InOrder::wake() {
  if (turn_waiters_.load() == 0 && room_waiters_.load() == 0) return;
  std::lock_guard lock(m_);
  turn_.notify_all();
  room_.notify_all();
}

void InOrder::stop() {
  std::lock_guard lock(m_);
  stopped_ = true;
  room_.notify_all();
}

}  // namespace sequr
