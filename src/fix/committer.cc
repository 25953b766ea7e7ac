// The fixed files flushed together, put in place and let go of by the committer's
// threads and by whoever waits on them.
#include "fix/committer.h"

#include <algorithm>
#include <new>

namespace sequr {
namespace {

// The file systems kept track of without taking memory: a run seldom writes on more.
constexpr std::size_t kVolumesReserved = 4;

}  // namespace

Committer::Committer(std::size_t cap)
    : cap_(std::max<std::size_t>(cap, 1)), placing_(cap_), releasing_(cap_) {
  waiting_.reserve(cap_);
  batch_.reserve(cap_);
  flushed_.reserve(cap_);
  volumes_.reserve(kVolumesReserved);
}

void Committer::hand(std::unique_ptr<WaitingFix> fix) {
  std::unique_lock lock(m_);
  while (count_ - kept_ >= cap_) {
    if (!step(lock)) changed_.wait(lock);
  }
  waiting_.push_back(std::move(fix));  // within its capacity: no memory taken
  ++count_;
  if (!flushing_) changed_.notify_all();  // else the flushing thread finds it when done
}

void Committer::run() {
  std::unique_lock lock(m_);
  for (;;) {
    if (step(lock)) continue;
    if (closed_ && count_ == kept_) return;
    changed_.wait(lock);
  }
}

void Committer::drain() {
  std::unique_lock lock(m_);
  closed_ = true;
  changed_.notify_all();
  while (count_ > kept_) {
    if (!step(lock)) changed_.wait(lock);
  }
  final_flushes(lock);
  changed_.notify_all();
}

bool Committer::step(std::unique_lock<std::mutex>& lock) {
  if (!placing_.empty()) {
    Flushed f = placing_.pop();
    lock.unlock();
    f.ok = f.ok && f.fix->put_in_place(f.later);
    f.fix->finish(f.ok);
    lock.lock();
    placed(std::move(f));
    return true;
  }
  if (!waiting_.empty() && !flushing_) {
    flushing_ = true;
    batch_.swap(waiting_);
    lock.unlock();
    flush_batch();
    lock.lock();
    for (Flushed& f : flushed_) placing_.push(std::move(f));
    flushed_.clear();
    flushing_ = false;
    changed_.notify_all();
    return true;
  }
  if (!releasing_.empty()) {
    std::unique_ptr<WaitingFix> fix = releasing_.pop();
    lock.unlock();
    fix->release();
    fix.reset();
    lock.lock();
    --count_;
    changed_.notify_all();
    return true;
  }
  return false;
}

// The file put in place last on its file system, when its name is to last by a later
// flush, is kept for the final flush in place of the one before.
void Committer::placed(Flushed&& f) {
  Volume* v = f.ok && f.later ? volume(f.fix->volume()) : nullptr;
  if (v != nullptr) {
    v->renamed = ++events_;
    if (v->last) {
      releasing_.push(std::move(v->last));
    } else {
      ++kept_;
    }
    v->last = std::move(f.fix);
  } else {
    releasing_.push(std::move(f.fix));
  }
  changed_.notify_all();
}

bool Committer::take_alone() {
  if (alone_.fetch_add(1, std::memory_order_relaxed) < kAloneMost) return true;
  give_alone();
  return false;
}

void Committer::flush_batch() {
  for (std::unique_ptr<WaitingFix>& fix : batch_) flushed_.push_back({std::move(fix)});
  batch_.clear();
  for (std::size_t i = 0; i < flushed_.size(); ++i) {
    if (flushed_[i].tried) continue;
    if (flushed_[i].fix->alone() && by_itself(i)) {
      flush_alone(flushed_[i]);
    } else {
      flush_volume(i);
    }
  }
}

// Whether no other file of the batch left to flush is on the file system of file i:
// with others, one flush of the file system serves them all, as many large files fixed
// together would each wait for a flush of their own.
bool Committer::by_itself(std::size_t i) const {
  const std::uint64_t id = flushed_[i].fix->volume();
  for (std::size_t j = 0; j < flushed_.size(); ++j) {
    if (j != i && !flushed_[j].tried && flushed_[j].fix->volume() == id) return false;
  }
  return true;
}

// Its name is then made to last as it is put in place.
void Committer::flush_alone(Flushed& f) {
  bool covers = false;
  f.tried = true;
  f.ok = f.fix->flush(false, covers);
  f.later = false;
}

// One flush of the file system serves every file of the batch on it; where the system
// cannot flush a file system in one call, or that flush failed, each file is flushed on
// its own.
void Committer::flush_volume(std::size_t first) {
  Flushed& lead = flushed_[first];
  const std::uint64_t id = lead.fix->volume();
  bool whole = false;
  {
    std::lock_guard lock(m_);
    if (Volume* v = volume(id)) {
      v->flush_began = ++events_;
      whole = true;  // else its names could not be told to last later
    }
  }
  bool covers = false;
  lead.tried = true;
  lead.ok = lead.fix->flush(whole, covers);
  lead.later = lead.ok && covers;
  for (std::size_t i = first + 1; i < flushed_.size(); ++i) {
    Flushed& f = flushed_[i];
    if (f.tried || f.fix->volume() != id) continue;
    f.tried = true;
    f.later = lead.later;
    bool alone = false;
    f.ok = lead.later || f.fix->flush(false, alone);
  }
}

// The file systems a name was put in place on after their last flush began, flushed
// once more; then the files kept for them let go of.
void Committer::final_flushes(std::unique_lock<std::mutex>& lock) {
  for (Volume& v : volumes_) {
    if (!v.last) continue;
    std::unique_ptr<WaitingFix> last = std::move(v.last);
    const bool needed = v.renamed > v.flush_began;
    if (needed) v.flush_began = ++events_;
    lock.unlock();
    if (needed) last->flush_names();
    last->release();
    last.reset();
    lock.lock();
    --kept_;
    --count_;
  }
}

Committer::Volume* Committer::volume(std::uint64_t id) {
  for (Volume& v : volumes_) {
    if (v.id == id) return &v;
  }
  try {
    volumes_.push_back({id});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &volumes_.back();
}

}  // namespace sequr
