// The fix of one file: the replacement begun at the first finding the comparison tells,
// the mender writing the fixed file from a second reading (a large file's on a thread of
// its own), and the fixed file handed to the committer once the check has ended well, to
// be put in the old one's place.
#include "fix/fix_file.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "fix/mender.h"
#include "fix/mending_thread.h"
#include "records/report.h"
#include "records/run_end.h"
#include "system/raw_line_file.h"
#include "system/replace_file.h"
#include "system/workers.h"

namespace sequr {
namespace {

// A file this large is mended on a thread of its own, as it is read ahead.
constexpr std::uint64_t kThreadFrom = std::uint64_t{4} << 20;

// The files written and waiting for their flush at one time: each holds the old file
// open and locked, and the new one too where it is flushed on its own; at most 512 (a
// flush of a file system serves that many well), in at most half the descriptors the
// process may hold.
constexpr int kMostWaiting = 512;
constexpr int kLeastWaiting = 16;

std::size_t waiting_files() {
  const int per_file = platform::flushes_volumes() ? 1 : 2;
  const int room = platform::descriptor_limit() / 2 / per_file;
  return static_cast<std::size_t>(std::clamp(room, kLeastWaiting, kMostWaiting));
}
// The committer's threads: the old files they let go of are freed by the system while
// the workers check on (where the file system discards a file's blocks as it frees
// them, that waits on the disk).
constexpr int kCommitThreads = 8;
// The jobs a fix takes ahead of the first unfinished one: enough that the workers go on
// while the files before wait for their flush.
constexpr std::uint64_t kFixWindow = 4096;

// A place among the files the committer flushes alone, given back once the new file it
// keeps open is closed (its fix let go of); none held when default-made.
class AloneSlot {
 public:
  AloneSlot() = default;
  explicit AloneSlot(Committer* c) : c_(c) {}
  AloneSlot(AloneSlot&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  AloneSlot& operator=(AloneSlot&& o) noexcept {
    std::swap(c_, o.c_);
    return *this;
  }
  ~AloneSlot() {
    if (c_ != nullptr) c_->give_alone();
  }
  bool held() const { return c_ != nullptr; }

 private:
  Committer* c_ = nullptr;
};

// A fixed file written, as the committer takes it, with what its job does at the end.
class Placement final : public WaitingFix {
 public:
  Placement(std::unique_ptr<Replacement> replacement, FileFix::Done done, AloneSlot alone)
      : alone_(std::move(alone)), r_(std::move(replacement)), done_(std::move(done)) {}

  std::uint64_t volume() const override { return r_->volume(); }
  bool alone() const override { return alone_.held(); }
  bool flush(bool whole, bool& covers) override { return r_->flush(whole, covers); }
  bool put_in_place(bool later) override { return r_->put_in_place(later); }
  void flush_names() override { (void)r_->flush_names(); }
  void finish(bool placed) override;
  void release() override { r_->release(); }

 private:
  AloneSlot alone_;  // given back after the replacement, its files closed, is gone
  std::unique_ptr<Replacement> r_;
  FileFix::Done done_;
};

// A refusal told as the check renders a file's failure; a stop tells nothing.
void Placement::finish(bool placed) {
  if (placed) {
    done_(kOk, true, {});
    return;
  }
  const Failure& f = r_->failure();
  if (f.stopped()) {
    done_(stop_status(), false, {});
    return;
  }
  std::string text;
  try {
    const std::string file = shown_name(f.file);
    const std::string_view words = r_->refusal().empty() ? reason_of(f.err) : r_->refusal();
    render(text, Report::failure(file, f.op, words), file);
  } catch (const std::bad_alloc&) {
    text.clear();  // the status tells it
  }
  done_(kSystemError, false, text);
}

class FileFixer final : public FileFix {
 public:
  FileFixer(const std::string& path, const platform::FileStamp& stamp, Committer& committer)
      : path_(path), stamp_(stamp), committer_(committer) {}

  void pair(std::uint64_t line, const char* record, bool finding) override {
    if (to_ != nullptr || start()) to_->pair(line, record, finding);
  }
  void finding(std::uint64_t line, const char* cols, const char* record) override {
    if (to_ != nullptr || start()) to_->finding(line, cols, record);
  }
  void closing_added(const char* record) override {
    if (to_ != nullptr || start()) to_->closing_added(record);
  }
  // Told of every transmission, findings or none: kept until the mender is needed.
  void closing_at(std::uint64_t line) override {
    closing_ = line;
    if (to_ != nullptr) to_->closing_at(line);
  }
  int end(int status, std::uint64_t findings, RunState& st, bool& waiting) override;
  void commit(std::unique_ptr<FileFix> self, Done done) override;

 private:
  bool start();
  int refused(RunState& st, const Failure& failure, std::string_view words);

  std::string path_;
  platform::FileStamp stamp_;
  Committer& committer_;  // the run's, shared by the files fixed side by side
  std::uint64_t closing_ = 0;
  bool failed_ = false;     // the replacement could not begin: told at end
  PairsOut* to_ = nullptr;  // once begun: the mending thread, or the mender without one
  // Taken at end for a large file, handed on with the replacement; given back after it.
  AloneSlot alone_;
  std::unique_ptr<Replacement> replacement_;
  // What the mender works on, in memory of its own: the record path, which touches
  // to_ for every pair, and the mending thread then write to no shared cache line.
  struct Work {
    RawLineFile lines;
    std::optional<Mender> mender;
  };
  std::unique_ptr<Work> work_ = std::make_unique<Work>();
  RawLineFile& lines_ = work_->lines;
  std::optional<Mender>& mender_ = work_->mender;
  // Ended before the mender goes: declared after it.
  std::optional<MendingThread> mending_;
};

// The replacement begun, the file opened for its second reading (the same file the
// check reads, or a failure), and the mender made: at the first finding.
bool FileFixer::start() {
  if (to_ != nullptr) return true;
  if (failed_) return false;
  if (!replacement_) replacement_ = std::make_unique<Replacement>();
  if (!replacement_->begin(path_) || !lines_.reserve() ||
      !lines_.open_same(replacement_->target(), stamp_)) {
    failed_ = true;
    return false;
  }
  lines_.drop_behind();  // the file read again is the one replaced
  mender_.emplace(lines_, replacement_->out());
  to_ = &*mender_;
  // A small file is mended on the record path: a thread would cost more than it saves.
  mending_.emplace(*mender_);
  if (stamp_.size >= kThreadFrom && mending_->start()) to_ = &*mending_;
  if (closing_ != 0) to_->closing_at(closing_);
  return true;
}

int FileFixer::refused(RunState& st, const Failure& failure, std::string_view words) {
  if (mending_) mending_->stop();  // the mender's file is the replacement's
  replacement_->abandon();
  if (failure.stopped()) return stop_status();
  if (words.empty()) {
    report(st, failure);
  } else {
    report_reason(st, failure.file, failure.op, words);
  }
  return kSystemError;
}

int FileFixer::end(int status, std::uint64_t findings, RunState& st, bool& waiting) {
  waiting = false;
  if (status != kOk || findings == 0) {
    if (mending_) mending_->stop();             // the mender's file is the replacement's
    if (replacement_) replacement_->abandon();  // a refused file, or one with nothing to mend
    return status;
  }
  if (!start()) {
    const Replacement& r = *replacement_;
    const Failure& f = r.failure() ? r.failure() : lines_.failure();
    return refused(st, f, r.failure() ? r.refusal() : std::string_view{});
  }
  if (mending_) mending_->drain();
  const bool written = mender_->finish();
  lines_.close();  // a file open here cannot be replaced on every system
  if (!written) return refused(st, mender_->failure(), {});
  // Where the file system is flushed whole, the new file is closed now: it is flushed
  // through the old one, and the files waiting hold half the descriptors. A large file,
  // which the committer flushes alone, keeps it open for its own flush.
  if (stamp_.size >= kThreadFrom && committer_.take_alone()) alone_ = AloneSlot(&committer_);
  if (!replacement_->written(platform::flushes_volumes() && !alone_.held())) {
    return refused(st, replacement_->failure(), replacement_->refusal());
  }
  waiting = true;
  return kOk;
}

// The replacement goes on without the fixer, whose reading and memory go now.
void FileFixer::commit(std::unique_ptr<FileFix> self, Done done) {
  auto placement =
      std::make_unique<Placement>(std::move(replacement_), std::move(done), std::move(alone_));
  Committer& committer = committer_;
  self.reset();  // this fixer
  committer.hand(std::move(placement));
}

}  // namespace

std::unique_ptr<FileFix> make_file_fix(const std::string& path, const platform::FileStamp& stamp,
                                       Committer& committer) {
  return std::make_unique<FileFixer>(path, stamp, committer);
}

int fix(RunState& st, ClockDate date, int count, const char* const* paths) {
  Committer committer(waiting_files());
  CheckLimits limits;
  limits.fix = [&committer](const std::string& path, const platform::FileStamp& stamp) {
    return make_file_fix(path, stamp, committer);
  };
  limits.fixes_done = [&committer] { committer.drain(); };
  limits.window = kFixWindow;
  int status = kOk;
  run_threads(1 + kCommitThreads, [&](int thread) {
    if (thread > 0) {
      committer.run();
      return;
    }
    // The check ends with every file handed on done; a check that ends before it
    // handed any on lets the committer's threads end all the same.
    struct Drained {
      Committer& c;
      ~Drained() { c.drain(); }
    } drained{committer};
    status = check(st, date, count, paths, limits);
  });
  return status;
}

}  // namespace sequr
