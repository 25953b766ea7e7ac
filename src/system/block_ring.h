// Blocks passed between the record path and a thread of their own that does a file's
// reads or writes, so that the system calls overlap the work on the records. They serve
// regular files only: a regular file's reads and writes end by themselves, so a stop
// signal, which the record path checks, never waits on a call blocked on the other thread.
//
// Who owns what: members marked GUARDED_BY(m_) are read and written by both threads with
// m_ held; the rest belong to the record path (the thread that calls start, next, pass,
// drain and stop) and are set before the thread starts or after it has ended. A block
// belongs to one thread at a time, as the counters under m_ say; its bytes are touched
// without the lock by the thread that owns it.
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
// The alignment of every block, a page.
inline constexpr std::size_t kPageAlign = 4096;

class BlockRing {
 public:
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;
  // Takes the blocks, once; false when memory is short for them. A ring without its
  // blocks is not started, and its file is read or written as it comes.
  bool reserve();
  bool reserved() const { return blocks_.back() != nullptr; }
  // Gives the blocks back (a ring not running), for a file that takes no more blocks.
  void release();
  bool running() const { return thread_.joinable(); }

 protected:
  BlockRing() = default;
  ~BlockRing();

  char* block(std::uint64_t n) const { return blocks_[n % kRingBlocks]; }
  // Runs body on a thread of its own, which the stop signals do not reach; 0, or the
  // error number when no thread can be had.
  template <typename Body>
  int launch(Body body);
  // Asks the thread to end and waits for it.
  void join();

  std::array<char*, kRingBlocks> blocks_{};       // fixed from reserve() on
  std::array<std::size_t, kRingBlocks> sizes_{};  // GUARDED_BY(m_)
  std::mutex m_;
  std::condition_variable cv_;  // signalled whenever a member under m_ changes
  bool stop_ = false;           // GUARDED_BY(m_)

 private:
  std::thread thread_;  // the record path's
};

// Reads a file ahead of the record path, block after block.
class ReadAhead : public BlockRing {
 public:
  // What the thread finds in each block it reads, for the reader of its lines, which
  // looks for them in every block: the offsets of the block's first carriage return and
  // first tab, kNotFound where it has none. Found on the thread while the block is fresh
  // in its cache, the record path does not read the block for them.
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  struct Marks {
    std::size_t cr = kNotFound;
    std::size_t tab = kNotFound;
  };
  // Those of the n bytes at b.
  static Marks marks_of(const char* b, std::size_t n);

  ReadAhead() = default;
  ~ReadAhead() { stop(); }

  // Starts reading fd from where it stands; 0, or the error number when no thread can be
  // had. Only a reserved ring is started.
  int start(int fd);
  // Gives back the block taken last and takes the next one read: its bytes and marks, or
  // nullptr with n = 0 at the end of the file (err 0) or after a failed read (err its
  // number).
  const char* next(std::size_t& n, Marks& marks, int& err);
  void stop() { join(); }

 private:
  void run();

  int fd_ = -1;              // set before the thread starts
  std::uint64_t read_ = 0;   // GUARDED_BY(m_): blocks the thread has filled
  std::uint64_t taken_ = 0;  // GUARDED_BY(m_): blocks the record path has taken
  bool holding_ = false;     // GUARDED_BY(m_): the record path holds block taken_ - 1
  bool ended_ = false;       // GUARDED_BY(m_): the thread met the end or a failed read
  int err_ = 0;              // GUARDED_BY(m_): the error number of that read
  std::array<Marks, kRingBlocks> marks_{};  // GUARDED_BY(m_): those of each block read
};

// Writes a file behind the record path, block after block.
class WriteBehind : public BlockRing {
 public:
  WriteBehind() = default;
  ~WriteBehind() { stop(); }

  // Starts writing to fd, whose next byte written is byte at of the file; 0, or the error
  // number when no thread can be had. The first block to fill is first(). Once the file
  // is large (kRoomFrom), room on the disk is set aside ahead of its writes
  // (platform::reserve_room), so that each write lands where the file system has already
  // allocated: as much as the file holds, up to kRoomStep at a time. With
  // write_back, each block written is also sent on to the disk at once
  // (platform::start_write_back), so that the file's final sync has little left to wait
  // for.
  int start(int fd, std::uint64_t at, bool write_back);
  // Once the thread has ended: whether it set aside room, some of which may lie past the
  // end of the file until the file is cut to its size.
  bool reserved_room() const { return room_end_ > room_from_; }
  // REQUIRES: the record path, before its first pass.
  char* first() const { return block(0); }
  // Hands the first n bytes of the block being filled to the thread and returns the next
  // block to fill, once one is free; nullptr (err its number) once a write has failed:
  // what comes after a failed write is not written.
  char* pass(std::size_t n, int& err);
  // Waits until every block handed over is written; 0, or the error number of the write
  // that failed.
  int drain();
  // Lets the thread write what was handed over, then ends it and waits for it.
  void stop() { join(); }

 private:
  // A smaller file takes its room as it comes: it would gain little, and what it sets aside
  // past its end would be much next to its size. Each step is large enough that setting it
  // aside costs nothing next to writing it, and small enough that what is left past the
  // file's end for a while is never more than the file holds.
  static constexpr std::uint64_t kRoomFrom = std::uint64_t{4} << 20;
  static constexpr std::uint64_t kRoomStep = std::uint64_t{64} << 20;

  void run();
  void reserve_ahead(std::size_t n);

  int fd_ = -1;              // set before the thread starts
  bool write_back_ = false;  // set before the thread starts
  // The thread's: the byte its next block starts at, and the room it has set aside, from
  // room_from_ to room_end_ (refused once the system has refused it).
  std::uint64_t at_ = 0;
  std::uint64_t room_from_ = 0;
  std::uint64_t room_end_ = 0;
  bool room_refused_ = false;
  std::uint64_t handed_ = 0;   // GUARDED_BY(m_): blocks handed to the thread
  std::uint64_t written_ = 0;  // GUARDED_BY(m_): blocks written, or dropped after a failure
  int err_ = 0;                // GUARDED_BY(m_): the error number of the first failed write
};

}  // namespace sequr
