// Blocks passed between the record path and a thread of their own that does a file's
// reads or writes, so that the system calls overlap the work on the records. They serve
// regular files only: a regular file's reads and writes end by themselves, so a stop
// signal, which the record path checks, never waits on a call blocked on the other thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace sequr {

// Large enough that handing a block over costs nothing next to filling it, few enough
// that the run's memory stays small.
inline constexpr std::size_t kRingBlockSize = std::size_t{512} << 10;
inline constexpr int kRingBlocks = 4;

class BlockRing {
 public:
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;
  // Takes the blocks, once; false when memory is short for them. A ring without its
  // blocks is not started, and its file is read or written as it comes.
  bool reserve();
  bool reserved() const { return blocks_.back() != nullptr; }
  bool running() const { return thread_.joinable(); }

 protected:
  BlockRing() = default;
  ~BlockRing();

  char* block(std::uint64_t n) const { return blocks_[n % kRingBlocks]; }
  // Runs body on a thread of its own, which the stop signals do not reach; false with
  // errno set when no thread can be had.
  template <typename Body>
  bool launch(Body body);
  // Asks the thread to end and waits for it.
  void join();

  std::array<char*, kRingBlocks> blocks_{};
  std::array<std::size_t, kRingBlocks> sizes_{};
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;

 private:
  std::thread thread_;
};

// Reads a file ahead of the record path, block after block.
class ReadAhead : public BlockRing {
 public:
  ReadAhead() = default;
  ~ReadAhead() { stop(); }

  // Starts reading fd from where it stands; false (errno set) when no thread can be had.
  // Only a reserved ring is started.
  bool start(int fd);
  // Gives back the block taken last and takes the next one read: its bytes, or nullptr
  // with n = 0 at the end of the file (errno 0) or after a failed read (errno set).
  const char* next(std::size_t& n);
  void stop() { join(); }

 private:
  void run();

  int fd_ = -1;
  std::uint64_t read_ = 0;   // blocks the thread has filled
  std::uint64_t taken_ = 0;  // blocks the record path has taken
  bool holding_ = false;     // the record path holds block taken_ - 1
  bool ended_ = false;       // the thread has met the end of the file, or a failed read
  int err_ = 0;
};

// Writes a file behind the record path, block after block.
class WriteBehind : public BlockRing {
 public:
  WriteBehind() = default;
  ~WriteBehind() { stop(); }

  // Starts writing to fd; false (errno set) when no thread can be had. The first block
  // to fill is first().
  bool start(int fd);
  char* first() const { return block(handed_); }
  // Hands the first n bytes of the block being filled to the thread and returns the next
  // block to fill, once one is free; nullptr (errno set) once a write has failed: what
  // comes after a failed write is not written.
  char* pass(std::size_t n);
  // Waits until every block handed over is written; false (errno set) when a write failed.
  bool drain();
  // Lets the thread write what was handed over, then ends it and waits for it.
  void stop() { join(); }

 private:
  void run();

  int fd_ = -1;
  std::uint64_t handed_ = 0;   // blocks handed to the thread
  std::uint64_t written_ = 0;  // blocks the thread has written, or dropped after a failure
  int err_ = 0;
};

}  // namespace sequr
