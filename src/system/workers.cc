// The worker threads and the order of their results.
#include "system/workers.h"

#include <algorithm>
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
  cv_.wait(lock, [&] {
    const std::uint64_t window = std::min<std::uint64_t>(window_, slots_.size());
    return stopped_ || (taken_ - head_.load() < window && (!may_take || may_take()));
  });
  if (stopped_ || !take()) return false;
  ticket = taken_++;
  return true;
}

void InOrder::wait_first(std::uint64_t t) {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return head_.load() == t; });
}

void InOrder::finish(std::uint64_t t, Texts&& texts) {
  std::unique_lock lock(m_);
  Slot& slot = slots_[t % slots_.size()];
  slot.texts = std::move(texts);
  slot.done = true;
  if (!writing_) write_ready(lock);
}

// Writes the texts of every finished job from the head on, outside the lock, so that
// the other workers go on meanwhile.
void InOrder::write_ready(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  for (;;) {
    Slot& slot = slots_[head_.load() % slots_.size()];
    if (!slot.done) break;
    Texts texts = std::move(slot.texts);
    slot = Slot{};
    lock.unlock();
    write_(texts);
    lock.lock();
    head_.fetch_add(1, std::memory_order_release);
    cv_.notify_all();
  }
  writing_ = false;
}

void InOrder::stop() {
  std::lock_guard lock(m_);
  stopped_ = true;
  cv_.notify_all();
}

}  // namespace sequr
