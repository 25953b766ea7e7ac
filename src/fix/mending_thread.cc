// The mender's thread and the ring of batches that feeds it.
#include "fix/mending_thread.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <system_error>

#include "system/platform.h"

namespace sequr {
namespace {

// The words each set of bits stands for: a look, in place of a call where the processor
// is not known to count bits.
constexpr auto kWordsOf = [] {
  std::array<std::uint8_t, std::size_t{1} << kRecordWords> n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(std::popcount(i));
  return n;
}();

}  // namespace

bool MendingThread::start() {
  if (thread_.joinable()) return true;
  if (!batches_) batches_.reset(new (std::nothrow) std::array<Batch, kBatches>);
  if (!batches_) return false;
  filled_ = 0;
  line_ = 0;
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
void MendingThread::put(Kind kind, std::uint64_t line, unsigned words, const char* from) {
  if (kBatchBytes - filled_ < kMostTold) hand_over();
  Batch& b = (*batches_)[handed_ % kBatches];
  char* p = b.bytes.data() + filled_;
  const std::uint64_t step = line - line_;  // a line before the one told last: far
  line_ = line;
  const bool far = step >= kFarStep;
  const std::uint32_t head = words | kind << kKindShift |
                             (far ? kFarStep : static_cast<std::uint32_t>(step)) << kStepShift;
  std::memcpy(p, &head, sizeof head);
  p += sizeof head;
  if (far) {
    std::memcpy(p, &line, sizeof line);
    p += sizeof line;
  }
  for (; words != 0; words &= words - 1) {
    std::memcpy(p, from + static_cast<std::size_t>(std::countr_zero(words)) * kWordCols, kWordCols);
    p += kWordCols;
  }
  filled_ = static_cast<std::size_t>(p - b.bytes.data());
}

void MendingThread::pair(std::uint64_t line, const char* record, bool finding) {
  if (finding) put(kPair, line, kWordsMask, record);  // else the mender copies the line
}

void MendingThread::finding(std::uint64_t line, const char* cols, const char* record) {
  unsigned words = 0;
  for (int i = 0; i < kRecordWords; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * kWordCols;
    words |= static_cast<unsigned>(std::memcmp(cols + at, record + at, kWordCols) != 0) << i;
  }
  put(kPair, line, words, record);
}

void MendingThread::closing_added(const char* record) { put(kAdded, line_, kWordsMask, record); }

void MendingThread::closing_at(std::uint64_t line) { put(kClosingAt, line, 0, nullptr); }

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
  std::uint64_t line = 0;
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || ending_ || handed_ > taken_; });
    if (stopping_ || handed_ == taken_) return;  // stopped, or ended with all told
    const Batch& b = (*batches_)[taken_ % kBatches];
    lock.unlock();
    tell(b, line);
    lock.lock();
    ++taken_;
    cv_.notify_all();
  }
}

void MendingThread::tell(const Batch& b, std::uint64_t& line) {
  const char* p = b.bytes.data();
  const char* const end = p + b.n;
  while (p < end) {
    std::uint32_t head;
    std::memcpy(&head, p, sizeof head);
    p += sizeof head;
    const std::uint32_t step = head >> kStepShift;
    if (step == kFarStep) {
      std::memcpy(&line, p, sizeof line);
      p += sizeof line;
    } else {
      line += step;
    }
    const unsigned words = head & kWordsMask;
    switch (static_cast<Kind>((head >> kKindShift) & 3)) {
      case kPair: mender_.finding_changed(line, words, p); break;
      case kAdded: mender_.closing_added(p); break;  // every word, in order: the record
      case kClosingAt: mender_.closing_at(line); break;
    }
    p += std::size_t{kWordsOf[words]} * kWordCols;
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
