// The fix mode's committer: the fixed files the workers have written wait here, are
// flushed to the disk together (one flush of a file system serves every file of it
// written before that flush began), then each is renamed over its old file and its job
// told. The workers hand a written file on and take their next at once; the files
// waiting are capped, each holding the old file and the new one open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sequr {

// A fixed file written and waiting to replace its old file: the steps the committer
// takes with it, in this order, each on any one thread.
class WaitingFix {
 public:
  virtual ~WaitingFix() = default;
  // The file system the file is on.
  virtual std::uint64_t volume() const = 0;
  // Its new bytes flushed to the disk; with whole, every file of its file system with
  // them where the system can do that in one call (true in covers). False when the
  // flush failed or a stop has been requested.
  virtual bool flush(bool whole, bool& covers) = 0;
  // After its flush: the new file put in the old one's place. With later, a flush of
  // the file system that begins after this call makes the new name last. False when
  // it is refused.
  virtual bool put_in_place(bool later) = 0;
  // After put_in_place(true) of the last file put in place on its file system: the file
  // system flushed, so that the names put in place last. A failure leaves the names in
  // place, to last by the system's own next flush.
  virtual void flush_names() = 0;
  // Whether it is flushed on its own, not with its file system, when no other file of
  // its batch is on it: a large file, whose disk writes began as it was written, has
  // little left to wait for, where a flush of its file system would wait for every other
  // file written on it (other programs' too). Its name then lasts by the flush of its
  // folder as it is put in place.
  virtual bool alone() const { return false; }
  // Its job told: the file in place, or refused by the step that failed.
  virtual void finish(bool placed) = 0;
  // The old file let go of, which may take a while (the system freeing its blocks).
  virtual void release() = 0;
};

class Committer {
 public:
  // At most cap files (at least 1) between their hand-over and their release.
  explicit Committer(std::size_t cap);
  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;

  // Takes a written file on; while cap files are waiting, helps with them, or waits.
  // Allocates nothing. REQUIRES: before drain.
  void hand(std::unique_ptr<WaitingFix> fix);
  // A thread of the committer's own: works on the files handed on until drain has
  // been called and every file is done.
  void run();
  // A file flushed alone keeps its new file open until it is let go of: at most
  // kAloneMost at one time, so that they take few descriptors. take_alone is true when
  // one more may be, which give_alone then gives back.
  static constexpr int kAloneMost = 16;
  bool take_alone();
  void give_alone() { alone_.fetch_sub(1, std::memory_order_relaxed); }
  // No more files come: helps until every file handed on is finished and released,
  // the file systems a name was put in place on after their last flush began flushed
  // once more. Called again, it has nothing left to do.
  void drain();

 private:
  // A file flushed, or refused at its flush, waiting for its place.
  struct Flushed {
    std::unique_ptr<WaitingFix> fix;
    bool tried = false;  // its flush was made
    bool ok = false;
    bool later = false;  // its name lasts by a later flush of its file system
  };
  // The flushes of one file system and the names put in place on it, as numbered
  // events: a name put in place before a flush began is covered by it. The file put in
  // place last on it is kept, to flush the file system through at the end.
  struct Volume {
    std::uint64_t id = 0;
    std::uint64_t flush_began = 0;
    std::uint64_t renamed = 0;
    std::unique_ptr<WaitingFix> last = nullptr;
  };
  // A queue of at most cap entries that takes no memory once made.
  template <typename T>
  class Ring {
   public:
    explicit Ring(std::size_t cap) : slots_(cap) {}
    bool empty() const { return size_ == 0; }
    void push(T&& t) { slots_[(head_ + size_++) % slots_.size()] = std::move(t); }
    T pop() {
      T t = std::move(slots_[head_]);
      head_ = (head_ + 1) % slots_.size();
      --size_;
      return t;
    }

   private:
    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
  };

  // One piece of work, the quickest to let jobs end first: a file put in place, a batch
  // flushed, or an old file released. False when there is none. REQUIRES: lock held;
  // it is let go of while working.
  bool step(std::unique_lock<std::mutex>& lock);
  void flush_batch();
  void flush_volume(std::size_t first);
  bool by_itself(std::size_t i) const;  // REQUIRES: the flushing thread
  void flush_alone(Flushed& f);
  void placed(Flushed&& f);  // REQUIRES: lock held
  void final_flushes(std::unique_lock<std::mutex>& lock);
  // The file system id's bookkeeping, nullptr when there is no memory for it. REQUIRES:
  // lock held.
  Volume* volume(std::uint64_t id);

  const std::size_t cap_;
  std::atomic<int> alone_{0};  // the files flushed alone taken and not given back
  std::mutex m_;
  std::condition_variable changed_;  // work came, a file was released, or drain began
  std::size_t count_ = 0;            // GUARDED_BY(m_): files handed on, not released
  std::size_t kept_ = 0;             // GUARDED_BY(m_): of them, those Volume::last holds
  bool closed_ = false;              // GUARDED_BY(m_): drain has begun
  bool flushing_ = false;            // GUARDED_BY(m_): a batch is being flushed
  std::uint64_t events_ = 0;         // GUARDED_BY(m_)
  std::vector<std::unique_ptr<WaitingFix>> waiting_;  // GUARDED_BY(m_): the next batch
  std::vector<std::unique_ptr<WaitingFix>> batch_;    // the flushing thread's
  std::vector<Flushed> flushed_;                      // the flushing thread's
  Ring<Flushed> placing_;                             // GUARDED_BY(m_)
  Ring<std::unique_ptr<WaitingFix>> releasing_;       // GUARDED_BY(m_)
  std::vector<Volume> volumes_;                       // GUARDED_BY(m_)
};

}  // namespace sequr
