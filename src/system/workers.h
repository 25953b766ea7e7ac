// A bounded pool of worker threads over a stream of jobs, whose results go out in the
// order the jobs were taken, the same with one worker or many.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sequr {

// The threads the process can run at once: its usable processors (at least 1).
int hardware_threads();

// Runs body(i) on n threads, i from 0 to n - 1 (the calling thread is 0), and returns
// once all have returned. The stop signals go to the calling thread only.
void run_threads(int n, const std::function<void(int)>& body);

// The jobs' tickets and their results' order. A job's result is its texts for standard
// output and standard error; a job may also write its own output in its turn.
//
// The turn: ticket t's turn begins when every job before it has finished and its texts
// have been written (head_ == t), and ends when t finishes. In its turn, and only then, a
// job may write to the outputs itself and read or change what it shares with the jobs
// before and after it (a split file's state): the jobs before have written all they will,
// and the jobs after wait for their own turn. Whoever writes the texts of finished jobs
// does so one job at a time, in ticket order, and only for jobs that have finished.
class InOrder {
 public:
  struct Texts {
    std::string out;
    std::string err;
    bool out_of_memory = false;  // the job could not be done for want of memory
  };
  using Write = std::function<void(const Texts&)>;

  // At most window jobs (at most max_window, for set_window) between the first
  // unfinished one and the last taken; write puts a job's texts out, called for one job
  // at a time in ticket order. The places of the finished jobs' texts are taken here,
  // so that finishing a job allocates nothing.
  InOrder(std::uint64_t window, std::uint64_t max_window, Write write);

  // Waits until the window has room and may_take() (when given) allows, both looked at
  // under the pool's lock, then calls take() (under the lock too, so jobs are taken in
  // turn): true with the job's ticket when it gave a job, false when none is left or the
  // pool is stopped.
  bool next(const std::function<bool()>& take, std::uint64_t& ticket,
            const std::function<bool()>& may_take = {});
  // Whether it is ticket t's turn.
  bool first(std::uint64_t t) const { return head_.load(std::memory_order_acquire) == t; }
  // Waits for ticket t's turn.
  void wait_first(std::uint64_t t);
  // Job t is done: its texts go out in turn, with those of the jobs done after it.
  void finish(std::uint64_t t, Texts&& texts);
  // No more jobs are handed out.
  void stop();
  // From the next job on, at most window jobs between the first unfinished one and the
  // last taken (at most max_window); called from take().
  void set_window(std::uint64_t window) { window_ = window; }

 private:
  // A finished job's texts, waiting for the writer. The job fills texts, then sets done
  // (release); the writer takes them once it sees done (acquire), then clears it before
  // the head moves past the slot, which only then can be taken again.
  struct Slot {
    Texts texts;
    std::atomic<bool> done{false};
  };
  // Writes the texts of every finished job from the head on, as one writer at a time.
  void write_ready();
  void wake();

  std::uint64_t window_;  // GUARDED_BY(m_)
  Write write_;
  std::mutex m_;
  std::condition_variable room_;        // the window has room, or the pool stopped
  std::condition_variable turn_;        // the head moved on
  std::atomic<int> room_waiters_{0};    // changed under m_
  std::atomic<int> turn_waiters_{0};    // changed under m_
  std::atomic<std::uint64_t> head_{0};  // the first unfinished ticket: moved by the writer
  std::uint64_t taken_ = 0;             // GUARDED_BY(m_): tickets handed out
  std::vector<Slot> slots_;             // ticket t's at t % size; see Slot
  std::atomic<bool> writing_{false};    // a thread is writing texts
  bool stopped_ = false;                // GUARDED_BY(m_)
};

}  // namespace sequr
