// A bounded pool of worker threads over a stream of jobs, whose results go out in the
// order the jobs were taken, the same with one worker or many.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace sequr {

// The threads the process can run at once: its usable processors (at least 1).
int hardware_threads();

// Runs body(i) on n threads, i from 0 to n - 1 (the calling thread is 0), and returns
// once all have returned. The stop signals go to the calling thread only.
void run_threads(int n, const std::function<void(int)>& body);

// The jobs' tickets and their results' order. A job's result is its texts for standard
// output and standard error; a job may also write its own output while it is the first
// unfinished one.
class InOrder {
 public:
  struct Texts {
    std::string out;
    std::string err;
  };
  using Write = std::function<void(const Texts&)>;

  // At most window jobs between the first unfinished one and the last taken; write puts
  // a job's texts out, called for one job at a time in ticket order.
  InOrder(std::uint64_t window, Write write) : window_(window), write_(std::move(write)) {}

  // Waits until the window has room and may_take() (when given) allows, both looked at
  // under the pool's lock, then calls take() (under the lock too, so jobs are taken in
  // turn): true with the job's ticket when it gave a job, false when none is left or the
  // pool is stopped.
  bool next(const std::function<bool()>& take, std::uint64_t& ticket,
            const std::function<bool()>& may_take = {});
  // Whether ticket t is the first unfinished job.
  bool first(std::uint64_t t) const { return head_.load(std::memory_order_acquire) == t; }
  // Waits until ticket t is the first unfinished job.
  void wait_first(std::uint64_t t);
  // Job t is done: its texts go out in turn, with those of the jobs done after it.
  void finish(std::uint64_t t, Texts texts);
  // No more jobs are handed out.
  void stop();
  // From the next job on, at most window jobs between the first unfinished one and the
  // last taken; called from take().
  void set_window(std::uint64_t window) { window_ = window; }

 private:
  void write_ready(std::unique_lock<std::mutex>& lock);

  std::uint64_t window_;
  Write write_;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<std::uint64_t> head_{0};   // the first unfinished ticket
  std::uint64_t taken_ = 0;              // tickets handed out
  std::map<std::uint64_t, Texts> done_;  // finished after head_, waiting for their turn
  bool writing_ = false;                 // a thread is writing the ready texts
  bool stopped_ = false;
};

}  // namespace sequr
