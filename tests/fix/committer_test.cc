// The committer: fixed files handed on are flushed together, one flush of a file system
// for the files waiting on it, then each put in place and told on its own; a file
// refused tells only itself; names put in place after the last flush are flushed once
// more at the end; a large file by itself on its file system is flushed alone, and so
// few at a time; a full committer lets the hand-over help instead of waiting.
#include "fix/committer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sequr {
namespace {

// How a file system and a file behave at their steps.
struct Behaviour {
  std::uint64_t volume = 1;
  bool covers = true;  // the system flushes the whole file system in one call
  bool flush_fails = false;
  bool place_fails = false;
  bool alone = false;  // flushed on its own (a large file)
};

// What happened to each file, and to each file system, as numbered events.
struct World {
  std::mutex m;
  std::uint64_t events = 0;
  struct File {
    int flushes = 0;
    bool whole_flush = false;
    int placed = 0;
    bool later = false;
    int finished = 0;
    bool ok = false;
    int released = 0;
    std::uint64_t handed_at = 0;
    std::uint64_t finished_at = 0;
    bool covered = false;  // a flush that began after it was handed served it
  };
  struct Volume {
    std::uint64_t flush_began = 0;
    std::uint64_t last_placed = 0;
    int name_flushes = 0;
    std::uint64_t names_at = 0;
  };
  std::map<int, File> files;
  std::map<std::uint64_t, Volume> volumes;
  std::vector<int> finish_order;
};

class FakeFix final : public WaitingFix {
 public:
  FakeFix(int id, Behaviour b, World& w) : id_(id), b_(b), w_(w) {
    std::lock_guard lock(w_.m);
    w_.files[id_].handed_at = ++w_.events;
  }
  std::uint64_t volume() const override { return b_.volume; }
  bool alone() const override { return b_.alone; }
  bool flush(bool whole, bool& covers) override {
    covers = whole && b_.covers;
    {
      std::lock_guard lock(w_.m);
      World::File& f = w_.files[id_];
      ++f.flushes;
      f.whole_flush = whole;
      if (b_.flush_fails) return false;
      f.covered = true;
      if (covers) w_.volumes[b_.volume].flush_began = ++w_.events;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a flush takes a while
    return true;
  }
  bool put_in_place(bool later) override {
    std::lock_guard lock(w_.m);
    World::File& f = w_.files[id_];
    ++f.placed;
    f.later = later;
    World::Volume& v = w_.volumes[b_.volume];
    // Its own flush, or one of its file system begun after it was written.
    f.covered = f.covered || v.flush_began > f.handed_at;
    v.last_placed = ++w_.events;
    return !b_.place_fails;
  }
  void flush_names() override {
    std::lock_guard lock(w_.m);
    World::Volume& v = w_.volumes[b_.volume];
    ++v.name_flushes;
    v.names_at = ++w_.events;
  }
  void finish(bool placed) override {
    std::lock_guard lock(w_.m);
    World::File& f = w_.files[id_];
    ++f.finished;
    f.ok = placed;
    f.finished_at = ++w_.events;
    w_.finish_order.push_back(id_);
  }
  void release() override {
    std::lock_guard lock(w_.m);
    ++w_.files[id_].released;
  }

 private:
  int id_;
  Behaviour b_;
  World& w_;
};

void hand(Committer& c, World& w, int id, Behaviour b) {
  c.hand(std::make_unique<FakeFix>(id, b, w));
}

// Every file finished and released once, placed once unless its flush failed, and
// covered by a flush begun after it was written; the names put in place for a later
// flush flushed once per file system, after its last placing.
void expect_done_once(World& w) {
  for (auto& [id, f] : w.files) {
    SCOPED_TRACE(id);
    EXPECT_EQ(f.finished, 1);
    EXPECT_EQ(f.released, 1);
    EXPECT_LE(f.placed, 1);
    if (f.ok) {
      EXPECT_TRUE(f.covered);
    }
  }
  for (auto& [id, v] : w.volumes) {
    SCOPED_TRACE(id);
    if (v.name_flushes > 0) {
      EXPECT_GT(v.names_at, v.last_placed);
    }
    EXPECT_LE(v.name_flushes, 1);
  }
}

TEST(CommitterTest, FilesWaitingTogetherShareTheirFlush) {
  struct Case {
    const char* what;
    std::vector<Behaviour> files;
    int flushes;       // flush calls made, over all files
    int refused;       // the file refused, -1 for none
    bool later;        // the names of the files put in place last by a later flush
    int name_flushes;  // the final flushes, over all file systems
  };
  const Behaviour plain;
  Behaviour no_volume_flush;
  no_volume_flush.covers = false;
  Behaviour flush_fails;
  flush_fails.flush_fails = true;
  Behaviour place_fails;
  place_fails.place_fails = true;
  Behaviour other;
  other.volume = 2;
  Behaviour alone;
  alone.alone = true;
  const Case cases[] = {
      {"one flush serves all", {plain, plain, plain, plain, plain}, 1, -1, true, 1},
      {"a refusal in the middle tells only that file",
       {plain, plain, place_fails, plain, plain},
       1,
       2,
       true,
       1},
      {"no file system flushed in one call: each file flushed alone",
       {no_volume_flush, no_volume_flush, no_volume_flush},
       3,
       -1,
       false,
       0},
      {"the shared flush failed: the others flushed alone",
       {flush_fails, plain, plain},
       3,
       0,
       false,
       0},
      {"two file systems, one flush each", {plain, other, plain, other}, 2, -1, true, 2},
      {"a large file by itself flushed alone: no final flush", {alone}, 1, -1, false, 0},
      {"large files beside others share their flush", {alone, plain, plain, alone}, 1, -1, true, 1},
      {"a large file by itself on its file system", {other, alone, other}, 2, -1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    Committer committer(16);
    for (std::size_t i = 0; i < c.files.size(); ++i)
      hand(committer, w, static_cast<int>(i), c.files[i]);
    committer.drain();
    expect_done_once(w);
    int flushes = 0;
    int name_flushes = 0;
    for (auto& [id, f] : w.files) {
      flushes += f.flushes;
      EXPECT_EQ(f.ok, id != c.refused) << id;
      // A large file by itself on its file system: flushed alone, its name lasting now.
      const Behaviour& b = c.files[static_cast<std::size_t>(id)];
      int on_volume = 0;
      for (const Behaviour& o : c.files) on_volume += o.volume == b.volume ? 1 : 0;
      const bool own = b.alone && on_volume == 1;
      if (f.ok) {
        EXPECT_EQ(f.later, c.later && !own) << id;
      }
      if (own) {
        EXPECT_FALSE(f.whole_flush) << id;
      }
    }
    for (auto& [id, v] : w.volumes) name_flushes += v.name_flushes;
    EXPECT_EQ(flushes, c.flushes);
    EXPECT_EQ(name_flushes, c.name_flushes);
    // One thread: the files are told in the order they were handed on.
    std::vector<int> in_order(c.files.size());
    for (std::size_t i = 0; i < in_order.size(); ++i) in_order[i] = static_cast<int>(i);
    EXPECT_EQ(w.finish_order, in_order);
    committer.drain();  // nothing left: no second final flush
    int again = 0;
    for (auto& [id, v] : w.volumes) again += v.name_flushes;
    EXPECT_EQ(again, c.name_flushes);
  }
}

// With no thread of its own, a full committer does the work itself as files come.
TEST(CommitterTest, AFullCommitterHelpsInsteadOfWaiting) {
  World w;
  Committer committer(2);
  for (int i = 0; i < 7; ++i) hand(committer, w, i, {});
  {
    std::lock_guard lock(w.m);
    EXPECT_EQ(w.files[0].finished, 1);  // done while later files were handed on
  }
  committer.drain();
  expect_done_once(w);
}

// The files flushed alone, which keep their new files open, are bounded: a place given
// back may be taken again.
TEST(CommitterTest, FilesFlushedAloneAreBounded) {
  Committer committer(4);
  for (int i = 0; i < Committer::kAloneMost; ++i) EXPECT_TRUE(committer.take_alone()) << i;
  EXPECT_FALSE(committer.take_alone());
  committer.give_alone();
  EXPECT_TRUE(committer.take_alone());
  EXPECT_FALSE(committer.take_alone());
}

// Workers hand files on two file systems to the committer's threads and help: each file
// is told once, after a flush begun once it was written.
TEST(CommitterTest, ManyThreadsTellEachFileOnce) {
  World w;
  Committer committer(8);
  constexpr int kWorkers = 4;
  constexpr int kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back([&] { committer.run(); });
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Behaviour b;
        b.volume = static_cast<std::uint64_t>(1 + i % 2);
        b.place_fails = i % 13 == 5;
        hand(committer, w, t * kEach + i, b);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  committer.drain();
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(w.files.size(), static_cast<std::size_t>(kWorkers * kEach));
  expect_done_once(w);
  for (auto& [id, f] : w.files) EXPECT_EQ(f.ok, id % kEach % 13 != 5) << id;
}

}  // namespace
}  // namespace sequr
