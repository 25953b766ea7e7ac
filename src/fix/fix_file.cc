// The fix of one file: the replacement begun at the first finding the comparison tells,
// the mender writing the fixed file from a second reading on a thread of its own, and the
// fixed file put in the old one's place once the check has ended well.
#include "fix/fix_file.h"

#include <memory>
#include <optional>
#include <string_view>

#include "fix/mender.h"
#include "fix/mending_thread.h"
#include "records/run_end.h"
#include "system/raw_line_file.h"
#include "system/replace_file.h"

namespace sequr {
namespace {

// A file this large is mended on a thread of its own, as it is read ahead.
constexpr std::uint64_t kThreadFrom = std::uint64_t{4} << 20;

class FileFixer final : public FileFix {
 public:
  FileFixer(const std::string& path, const platform::FileStamp& stamp, GroupSync& flushes)
      : path_(path), stamp_(stamp), flushes_(flushes) {}

  void pair(std::uint64_t line, const char* record, bool finding) override {
    if (to_ != nullptr || start()) to_->pair(line, record, finding);
  }
  void closing_added(const char* record) override {
    if (to_ != nullptr || start()) to_->closing_added(record);
  }
  // Told of every transmission, findings or none: kept until the mender is needed.
  void closing_at(std::uint64_t line) override {
    closing_ = line;
    if (to_ != nullptr) to_->closing_at(line);
  }
  int end(int status, std::uint64_t findings, RunState& st, bool& fixed) override;

 private:
  bool start();
  int refused(RunState& st, const Failure& failure, std::string_view words);

  std::string path_;
  platform::FileStamp stamp_;
  GroupSync& flushes_;  // the run's, shared by the files fixed side by side
  std::uint64_t closing_ = 0;
  bool failed_ = false;     // the replacement could not begin: told at end
  PairsOut* to_ = nullptr;  // once begun: the mending thread, or the mender without one
  // What the mender works on, in memory of its own: the record path, which touches
  // to_ for every pair, and the mending thread then write to no shared cache line.
  struct Work {
    Replacement replacement;
    RawLineFile lines;
    std::optional<Mender> mender;
  };
  std::unique_ptr<Work> work_ = std::make_unique<Work>();
  Replacement& replacement_ = work_->replacement;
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
  if (!replacement_.begin(path_) || !lines_.reserve() ||
      !lines_.open_same(replacement_.target(), stamp_)) {
    failed_ = true;
    return false;
  }
  lines_.drop_behind();  // the file read again is the one replaced
  mender_.emplace(lines_, replacement_.out());
  to_ = &*mender_;
  // A small file is mended on the record path: a thread would cost more than it saves.
  mending_.emplace(*mender_);
  if (stamp_.size >= kThreadFrom && mending_->start()) to_ = &*mending_;
  if (closing_ != 0) to_->closing_at(closing_);
  return true;
}

int FileFixer::refused(RunState& st, const Failure& failure, std::string_view words) {
  if (mending_) mending_->stop();
  replacement_.abandon();
  if (failure.stopped()) return stop_status();
  if (words.empty()) {
    report(st, failure);
  } else {
    report_reason(st, failure.file, failure.op, words);
  }
  return kSystemError;
}

int FileFixer::end(int status, std::uint64_t findings, RunState& st, bool& fixed) {
  fixed = false;
  if (status != kOk || findings == 0) {
    if (mending_) mending_->stop();  // the mender's file is the replacement's
    replacement_.abandon();          // a refused file, or one with nothing to mend, stays
    return status;
  }
  if (!start()) {
    const Failure& f = replacement_.failure() ? replacement_.failure() : lines_.failure();
    return refused(st, f, replacement_.failure() ? replacement_.refusal() : std::string_view{});
  }
  if (mending_) mending_->drain();
  const bool written = mender_->finish();
  lines_.close();  // a file open here cannot be replaced on every system
  if (!written) return refused(st, mender_->failure(), {});
  if (!replacement_.commit(&flushes_)) {
    return refused(st, replacement_.failure(), replacement_.refusal());
  }
  fixed = true;
  return kOk;
}

}  // namespace

std::unique_ptr<FileFix> make_file_fix(const std::string& path, const platform::FileStamp& stamp,
                                       GroupSync& flushes) {
  return std::make_unique<FileFixer>(path, stamp, flushes);
}

int fix(RunState& st, ClockDate date, int count, const char* const* paths, CheckLimits limits) {
  GroupSync flushes;
  limits.fix = [&flushes](const std::string& path, const platform::FileStamp& stamp) {
    return make_file_fix(path, stamp, flushes);
  };
  return check(st, date, count, paths, limits);
}

}  // namespace sequr
