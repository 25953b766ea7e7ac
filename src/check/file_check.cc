// The check of one file or slice: the driver runs over the input with a comparison for
// its output; its reports go to the job's held reports.
#include "check/file_check.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <istream>
#include <memory>
#include <ostream>

#include "input/reader.h"
#include "output/scratch.h"
#include "records/run_end.h"
#include "resequence/driver.h"

namespace sequr {
namespace {

constexpr std::size_t kSmallRingSpare = 4096;
// A regular file this large is read ahead on a thread of its own.
constexpr std::uintmax_t kReadAheadSize = std::uintmax_t{4} << 20;

// A section's records, made again from the input's lines.
class LinesAgain final : public SectionSource {
 public:
  LinesAgain(RunState& st, RawLines& lines) : st_(st), lines_(lines) {}
  void from(std::uint64_t first) override { next_ = first; }
  void next(Record& rec) override {
    const char* cols = nullptr;
    int len = 0;
    bool tab = true;
    const InFile::Result r = lines_.peek(next_++, cols, len, tab);
    if (r == InFile::kError) fail(st_, lines_.failure());
    // A line read once and not there at the second reading: the file changed.
    if (r == InFile::kEnd) fail(st_, st_.input.path(), "read", platform::kChanged);
    line_record(cols, tab, rec);
  }
  std::int64_t pass(std::int64_t most) override {
    const std::uint64_t n = lines_.plain_run(next_, static_cast<std::uint64_t>(most));
    next_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  RunState& st_;
  RawLines& lines_;
  std::uint64_t next_ = 0;
};

// The input of a check opened, or the status of its refusal (reported).
int open_input(RunState& st, const Walk::Item& item, const Part& part) {
  // A stop that came before this worker reached the open: a FIFO's open would not be
  // cut short.
  if (stop_requested()) return stop_status();
  const bool opened =
      part.ranged ? st.input.open_range_same(item.name, part.begin, part.end, 1, part.stamp)
                  : st.input.open(item.name, item.folder ? item.folder->fd() : -1, item.leaf_at);
  if (opened) {
    // Before the first block is read, which starts the reading ahead.
    if (!part.ranged && st.input.regular() && st.input.size() >= kReadAheadSize) {
      st.input.reserve_ring();
    }
    return kOk;
  }
  if (st.input.failure().stopped()) return stop_status();
  if (st.input.failure().err == ENOMEM) {
    report(st, "memory", "allocate", ENOMEM);  // the input's block could not be had
    return kSystemError;
  }
  report(st, st.input.failure());
  return st.input.failure().changed() ? kSystemError : kNoInput;
}

// The status of a comparison that could not read the input a second time.
int read_again_failed(RunState& st, const Walk::Item& item, const Comparison& cmp) {
  if (cmp.failure().stopped()) return stop_status();
  report(st, item.name, "read", cmp.failure().err);
  return kSystemError;
}

// The lines of the ring of a regular file of size bytes: a small file's lines of 81 bytes
// and room to spare, at most ring_cap; a slice's share of the file's memory.
std::size_t ring_lines(std::uint64_t size, const Part& part, std::size_t ring_cap) {
  if (part.ranged) return part.ring_lines;
  const std::uintmax_t records = size / (kLineCols + 1);
  if (size == 0 || records + kSmallRingSpare >= ring_cap) return ring_cap;
  return std::min(std::bit_ceil(static_cast<std::size_t>(records) + kSmallRingSpare), ring_cap);
}

// The check once its input is open: the ring of raw lines, the comparison, the run.
Result check_opened(RunState& st, const Walk::Item& item, const Part& part, HeldReports& out,
                    const WorkerRing& ring, ClockDate date, const InTurn& in_turn) {
  const bool again = st.input.regular();
  // A file that cannot be read again keeps its longest section in a ring of its own.
  RawLines lines(st, again ? ring_lines(st.input.size(), part, ring.lines) : kLongRingLines,
                 again ? ring.memory : nullptr);
  if (part.ranged) lines.set_range(part.begin, part.end, 1);
  platform::FileStamp stamp;
  if (st.input.stamp(stamp)) lines.set_stamp(stamp);
  LinesAgain lines_again(st, lines);
  ScratchStore store(st, ScratchStore::kRecordBytes);  // keeps no record
  store.read_again_from(lines_again);
  st.scratch = &store;
  Comparison cmp(lines, out, part.slice);
  std::unique_ptr<FileFix> fix = part.fix != nullptr ? part.fix(item.name, stamp) : nullptr;
  if (fix) cmp.tell_pairs(*fix);
  int status = kSystemError;
  if (lines.reserve() && st.output.open(cmp, item.name)) {
    st.tap = &lines;
    status = run_opened(st, date);
  } else {
    report(st, "memory", "allocate", ENOMEM);
  }
  const std::int64_t before = in_turn(lines.seen());
  if (before == kDropped) return {status};
  cmp.finish(status == kOk, before, out.refused());
  if (cmp.failed() && !signalled(status)) status = read_again_failed(st, item, cmp);
  Result r{status, cmp.findings(), cmp.ended_between_entries(), cmp.entries(), lines.seen()};
  if (fix) {
    st.input.close();  // a file open here cannot be replaced on every system
    bool waiting = false;
    r.status = fix->end(status, r.findings, st, waiting);
    if (waiting) r.waiting = std::move(fix);
  }
  return r;
}

}  // namespace

Result check_part(const Walk::Item& item, const Part& part, HeldReports& out,
                  const WorkerRing& ring, ClockDate date, const InTurn& in_turn) {
  RunState st(ring.console->in, ring.console->out, ring.console->out);
  st.reports = &out;
  st.notes.name = item.name;
  int status = kNoInput;
  if (item.failed) {
    report(st, item.failure());
  } else if (item.name.empty()) {
    report_reason(st, "", "open", "the file name is empty");  // as the rewrite mode says
  } else if (item.not_regular) {
    st.reports->put(Report::failure(item.name, {}, "not a regular file; skipped"));
  } else {
    status = open_input(st, item, part);
    if (status == kOk) return check_opened(st, item, part, out, ring, date, in_turn);
  }
  // Also a check that could not start waits for its turn: a slice decides its file's
  // result only then.
  in_turn(0);
  return {status};
}

}  // namespace sequr
