// The read-ahead and write-behind threads of regular files.
#include "system/block_ring.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "system/platform.h"
#include "system/write_all.h"

namespace sequr {

bool BlockRing::reserve() {
  for (char*& b : blocks_) {
    if (b == nullptr) b = platform::alloc_aligned(kPageAlign, kRingBlockSize);
    if (b == nullptr) return false;  // the blocks had so far are kept for another try
  }
  return true;
}

BlockRing::~BlockRing() { release(); }

void BlockRing::release() {
  for (char*& p : blocks_) {
    platform::free_aligned(p);
    p = nullptr;
  }
}

template <typename Body>
int BlockRing::launch(Body body) {
  stop_ = false;  // no thread runs yet: nothing else reads it
  try {
    thread_ = std::thread([body] {
      platform::block_stop_signals();
      body();
    });
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

void BlockRing::join() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// ---- ReadAhead ----------------------------------------------------------------------

namespace {

std::size_t offset_of(const char* b, std::size_t n, char c) {
  const void* p = std::memchr(b, c, n);
  return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - b)
                      : ReadAhead::kNotFound;
}

}  // namespace

ReadAhead::Marks ReadAhead::marks_of(const char* b, std::size_t n) {
  return {offset_of(b, n, '\r'), offset_of(b, n, '\t')};
}

int ReadAhead::start(int fd) {
  stop();
  fd_ = fd;
  read_ = taken_ = 0;
  holding_ = ended_ = false;
  err_ = 0;
  return launch([this] { run(); });
}

void ReadAhead::run() {
  std::unique_lock lock(m_);
  for (;;) {
    // A block is free once the record path has taken it and moved on to the next.
    cv_.wait(lock, [&] { return stop_ || read_ - (taken_ - (holding_ ? 1 : 0)) < kRingBlocks; });
    if (stop_) return;
    char* b = block(read_);
    lock.unlock();
    const platform::Got got = platform::read(fd_, b, kRingBlockSize);
    const Marks marks = got.n > 0 ? marks_of(b, static_cast<std::size_t>(got.n)) : Marks{};
    lock.lock();
    if (got.n <= 0) {
      ended_ = true;
      err_ = got.err;
      cv_.notify_all();
      return;
    }
    sizes_[read_ % kRingBlocks] = static_cast<std::size_t>(got.n);
    marks_[read_ % kRingBlocks] = marks;
    ++read_;
    cv_.notify_all();
  }
}

const char* ReadAhead::next(std::size_t& n, Marks& marks, int& err) {
  std::unique_lock lock(m_);
  if (holding_) {
    holding_ = false;
    cv_.notify_all();
  }
  cv_.wait(lock, [&] { return read_ > taken_ || ended_; });
  if (read_ == taken_) {
    n = 0;
    err = err_;
    return nullptr;
  }
  n = sizes_[taken_ % kRingBlocks];
  marks = marks_[taken_ % kRingBlocks];
  holding_ = true;
  return block(taken_++);
}

// ---- WriteBehind --------------------------------------------------------------------

int WriteBehind::start(int fd, std::uint64_t at, bool write_back) {
  stop();
  fd_ = fd;
  write_back_ = write_back;
  at_ = room_from_ = room_end_ = at;
  room_refused_ = false;
  handed_ = written_ = 0;
  err_ = 0;
  return launch([this] { run(); });
}

void WriteBehind::run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || handed_ > written_; });
    if (handed_ == written_) return;  // asked to stop, and nothing is left to write
    const char* b = block(written_);
    const std::size_t n = sizes_[written_ % kRingBlocks];
    const bool failed = err_ != 0;
    lock.unlock();
    int e = 0;
    if (!failed) {
      reserve_ahead(n);
      // A regular file: a stop does not cut the write short.
      e = write_all(fd_, b, n).err;
      // Advice only: a system that refuses it leaves the bytes to the final sync.
      if (e == 0 && write_back_) (void)platform::start_write_back(fd_, at_, n);
      at_ += n;
    }
    lock.lock();
    if (e != 0) err_ = e;
    ++written_;
    cv_.notify_all();
  }
}

// Advice only, as the write-back: where no room is set aside, the writes take theirs as
// they come, and a system that refuses it once is not asked again.
void WriteBehind::reserve_ahead(std::size_t n) {
  if (room_refused_ || at_ < kRoomFrom || at_ + n <= room_end_) return;
  const std::uint64_t from = std::max(room_end_, at_);
  const std::uint64_t step = std::min(kRoomStep, at_);
  if (platform::reserve_room(fd_, from, step)) {
    room_end_ = from + step;
  } else {
    room_refused_ = true;
  }
}

char* WriteBehind::pass(std::size_t n, int& err) {
  std::unique_lock lock(m_);
  sizes_[handed_ % kRingBlocks] = n;
  ++handed_;
  cv_.notify_all();
  // The block after it is free once the thread has written what it held before.
  cv_.wait(lock, [&] { return handed_ - written_ < kRingBlocks; });
  err = err_;
  return err_ != 0 ? nullptr : block(handed_);
}

int WriteBehind::drain() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return handed_ == written_; });
  return err_;
}

}  // namespace sequr
