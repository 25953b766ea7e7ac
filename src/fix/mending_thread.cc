// The mender's thread and the ring of batches that feeds it.
#include "fix/mending_thread.h"

#include <cstring>
#include <new>
#include <system_error>

#include "system/platform.h"

namespace sequr {

bool MendingThread::start() {
  if (thread_.joinable()) return true;
  if (!batches_) batches_.reset(new (std::nothrow) std::array<Batch, kBatches>);
  if (!batches_) return false;
  filled_ = 0;
  handed_ = taken_ = 0;  // no thread runs yet: nothing else reads them
  ending_ = stopping_ = false;
  try {
    thread_ = std::thread([this] {
      platform::block_stop_signals();  // they go to the record path, which checks them
      run();
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The record path alone moves handed_, so it reads it without the lock.
MendingThread::Told& MendingThread::next_told() {
  if (filled_ == kBatchTold) hand_over();
  return (*batches_)[handed_ % kBatches].told[filled_++];
}

void MendingThread::pair(std::uint64_t line, const char* record, bool finding) {
  if (!finding) return;  // the mender copies such a line as it stands
  Told& t = next_told();
  t.line = line;
  t.kind = Kind::kPair;
  std::memcpy(t.record, record, kLineCols);
}

void MendingThread::closing_added(const char* record) {
  Told& t = next_told();
  t.kind = Kind::kAdded;
  std::memcpy(t.record, record, kLineCols);
}

void MendingThread::closing_at(std::uint64_t line) {
  Told& t = next_told();
  t.line = line;
  t.kind = Kind::kClosingAt;
}

void MendingThread::hand_over() {
  std::unique_lock lock(m_);
  (*batches_)[handed_ % kBatches].n = filled_;
  ++handed_;
  cv_.notify_all();
  // The next batch is free once the thread is done with what it held before.
  cv_.wait(lock, [&] { return handed_ - taken_ < kBatches; });
  filled_ = 0;
}

void MendingThread::run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || ending_ || handed_ > taken_; });
    if (stopping_ || handed_ == taken_) return;  // stopped, or ended with all told
    const Batch& b = (*batches_)[taken_ % kBatches];
    lock.unlock();
    tell(b);
    lock.lock();
    ++taken_;
    cv_.notify_all();
  }
}

void MendingThread::tell(const Batch& b) {
  for (std::size_t i = 0; i < b.n; ++i) {
    const Told& t = b.told[i];
    switch (t.kind) {
      case Kind::kPair: mender_.pair(t.line, t.record, true); break;
      case Kind::kAdded: mender_.closing_added(t.record); break;
      case Kind::kClosingAt: mender_.closing_at(t.line); break;
    }
  }
}

void MendingThread::drain() {
  if (!thread_.joinable()) return;
  if (filled_ > 0) hand_over();
  {
    std::lock_guard lock(m_);
    ending_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void MendingThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace sequr
