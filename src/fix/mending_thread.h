// The mender on a thread of its own, beside the check's record path: what the comparison
// tells of a file's pairs is handed over in batches through a small ring, so that reading
// the file a second time, mending its findings and writing the fixed file take none of
// the record path's time.
//
// Who owns what: members marked GUARDED_BY(m_) are read and written by both threads with
// m_ held; a batch belongs to the record path while it fills it and to the thread from
// its hand-over until the thread is done with it, as the counters under m_ say. The
// mender is the thread's from start() until drain() or stop() has returned.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "fix/mender.h"
#include "records/columns.h"
#include "records/pairs.h"

namespace sequr {

class MendingThread final : public PairsOut {
 public:
  explicit MendingThread(Mender& mender) : mender_(mender) {}
  ~MendingThread() { stop(); }
  MendingThread(const MendingThread&) = delete;
  MendingThread& operator=(const MendingThread&) = delete;

  // Takes the batches and starts the thread; false when memory or a thread cannot be
  // had (the caller then tells the mender itself, on its own thread).
  bool start();

  // Told to the mender in this order, on the thread.
  void pair(std::uint64_t line, const char* record, bool finding) override;
  void finding(std::uint64_t line, const char* cols, const char* record) override;
  void closing_added(const char* record) override;
  void closing_at(std::uint64_t line) override;

  // Hands over what is left, and returns once the thread has told the mender all of it
  // and ended: the mender is the caller's again, for its finish.
  void drain();
  // Ends the thread without telling the mender what it has not yet taken (a check that
  // failed or was stopped, whose fixed file is abandoned). Harmless when not running.
  void stop();

 private:
  // What is told goes into a batch's bytes packed: a head of 32 bits, the line as its
  // step from the line told before (or kFarStep, the line itself in 64 bits following),
  // then the words of the record (Mender::finding_changed) whose bits the head sets.
  // A finding of a file whose sequence numbers are stale takes 20 bytes: the hand-over
  // then moves a fifth of the bytes the records would, which the record path, filling
  // places another core takes, pays for most.
  enum Kind : std::uint32_t { kPair, kAdded, kClosingAt };
  static constexpr unsigned kWordsMask = (1u << kRecordWords) - 1;
  static constexpr int kKindShift = kRecordWords;
  static constexpr int kStepShift = kKindShift + 2;
  static constexpr std::uint32_t kFarStep = (1u << (32 - kStepShift)) - 1;
  static constexpr std::size_t kMostTold = 4 + 8 + kLineCols;  // one telling's bytes at most
  // Enough that a hand-over costs nothing next to mending a batch. The ring, 1 MiB, is
  // larger than a core's own cache, so that the record path mostly fills places the
  // thread's core no longer holds (cheaper than taking them back from it), and small
  // next to the run's 16 MiB.
  static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
  static constexpr int kBatches = 16;
  struct Batch {
    std::array<char, kBatchBytes> bytes;
    std::size_t n = 0;
  };

  // The words of from whose bits are set in words told, of kind, at line.
  void put(Kind kind, std::uint64_t line, unsigned words, const char* from);
  void hand_over();  // the batch being filled to the thread; waits for a free one
  void run();
  void tell(const Batch& b, std::uint64_t& line);  // line: the line told last

  Mender& mender_;
  std::unique_ptr<std::array<Batch, kBatches>> batches_;
  std::thread thread_;
  // The record path's, in a cache line of their own: the thread writes none of it.
  alignas(64) std::size_t filled_ = 0;    // the bytes of its batch filled
  std::uint64_t line_ = 0;                // the line told last
  alignas(64) std::uint64_t handed_ = 0;  // GUARDED_BY(m_): batches handed to the thread
  std::uint64_t taken_ = 0;               // GUARDED_BY(m_): batches the thread is done with
  bool ending_ = false;                   // GUARDED_BY(m_): nothing more is handed over
  bool stopping_ = false;                 // GUARDED_BY(m_): what is left is not told
  std::mutex m_;
  std::condition_variable cv_;  // signalled whenever a member under m_ changes
};

}  // namespace sequr
