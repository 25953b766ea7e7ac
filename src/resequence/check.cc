// The check mode: the pool over the files, one run of the driver per file into a
// comparison in place of the output, and the statuses and the summary.
#include "resequence/check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "input/reader.h"
#include "output/compare.h"
#include "output/scratch.h"
#include "records/raw_lines.h"
#include "records/run_end.h"
#include "resequence/driver.h"
#include "system/walk.h"
#include "system/workers.h"

namespace sequr {
namespace {

// The memory of one file's check, well under 16 MiB: the ring of raw lines, which also
// gives back the records of the sections (the scratch store keeps none), the blocks of
// the input, the output and the second readings, and the read-ahead ring of a large
// input. A section longer than the ring is read a second time.
constexpr std::size_t kRingLines = (std::size_t{8} << 20) / RawLines::kSlotBytes;
constexpr std::uintmax_t kReadAheadSize = std::uintmax_t{4} << 20;
// At most 16 workers, so that 256 MiB hold them all at any core count; the findings a
// job keeps before its turn, and the jobs taken ahead of the first unfinished one.
constexpr int kMaxWorkers = 16;
constexpr std::size_t kHeldBytes = std::size_t{1} << 20;
constexpr int kWindowPerWorker = 4;

// The statuses by priority, the lowest first.
int rank(int status) {
  constexpr int kOrder[] = {kOk, kWouldChange, kFormatError, kNoInput, kBadSubentry, kSystemError};
  for (int i = 0; i < 6; ++i) {
    if (kOrder[i] == status) return i;
  }
  return 6;  // a stop signal: above all
}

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
    if (r == InFile::kError) fail(st_, st_.notes.name, "read", errno);
    if (r == InFile::kEnd) {
      fail_reason(st_, st_.notes.name, "read", "the file changed while it was checked",
                  kSystemError);
    }
    line_record(cols, tab, rec);
  }

 private:
  RunState& st_;
  RawLines& lines_;
  std::uint64_t next_ = 0;
};

// What the files' checks add up to.
struct Tally {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> changing{0};
  std::atomic<std::uint64_t> findings{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<int> status{kOk};

  void add(int file_status, std::uint64_t file_findings) {
    ++files;
    findings += file_findings;
    if (file_findings > 0) ++changing;
    if (file_status != kOk && file_status != kWouldChange) ++refused;
    int now = status.load();
    while (rank(file_status) > rank(now) && !status.compare_exchange_weak(now, file_status)) {
    }
  }
};

// One job's findings: held until the job is the first unfinished one, then written
// straight to standard output; a job holding too much waits for its turn.
class JobOut final : public FindingsOut {
 public:
  JobOut(InOrder& order, std::uint64_t ticket, std::ostream& out)
      : order_(order), ticket_(ticket), out_(out) {}
  void drain(std::string& text) override {
    if (!direct_ && held_.size() + text.size() > kHeldBytes) order_.wait_first(ticket_);
    if (direct_ || order_.first(ticket_)) {
      direct_ = true;
      out_ << held_ << text;
      held_.clear();
    } else {
      held_ += text;
    }
    text.clear();
  }
  std::string held() { return std::move(held_); }

 private:
  InOrder& order_;
  std::uint64_t ticket_;
  std::ostream& out_;
  std::string held_;
  bool direct_ = false;
};

// The check of one file, its diagnostics on err; its status.
int check_file(const Walk::Item& item, JobOut& out, std::ostream& err, std::uint64_t& findings) {
  std::istream no_in(nullptr);
  std::ostream no_out(nullptr);  // the rewrite mode's console text goes nowhere
  RunState st(no_in, no_out, err);
  st.notes.name = item.name;
  if (item.failed) {
    report_reason(st, item.name, item.op, item.reason);
    return kNoInput;
  }
  ScratchStore store(st, ScratchStore::kRecordBytes);  // keeps no record
  RawLines lines(st, kRingLines);
  LinesAgain again(st, lines);
  store.read_again_from(again);
  st.scratch = &store;
  Comparison cmp(lines, item.name, out);
  if (!lines.reserve()) {
    report(st, "memory", "allocate", ENOMEM);
    return kSystemError;
  }
  st.tap = &lines;
  if (item.size >= kReadAheadSize) st.input.reserve_ring();
  if (!st.input.open(item.name)) {
    if (interrupted(errno)) return kSignalled + stop_signal;
    report(st, item.name, "open", errno);
    return kNoInput;
  }
  if (!st.output.open(cmp, item.name)) {
    report(st, "memory", "allocate", ENOMEM);
    return kSystemError;
  }
  int status = run_opened(st);
  cmp.finish(status == kOk);
  findings = cmp.findings();
  if (cmp.failed() && !signalled(status)) {
    report(st, item.name, "read", cmp.read_error());
    status = kSystemError;
  }
  return status == kOk && findings > 0 ? kWouldChange : status;
}

void summary(RunState& st, const Tally& t) {
  auto count = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
  };
  st.con_err << "sequr: " << count(t.files, "file", "files") << " checked, " << t.changing.load()
             << " would change, " << count(t.findings, "finding", "findings") << ", "
             << t.refused.load() << " refused\n";
  st.con_err.flush();
}

}  // namespace

int check(RunState& st, int count, const char* const* paths) {
  if (count < 1) {
    st.con_err << "sequr: --check: no PATH given\n";
    return kNoInput;
  }
  Walk walk(std::vector<std::string>(paths, paths + count));
  const int workers = std::min(hardware_threads(), kMaxWorkers);
  InOrder order(static_cast<std::uint64_t>(workers) * kWindowPerWorker,
                [&st](const InOrder::Texts& texts) {
                  st.con_out << texts.out;
                  st.con_out.flush();
                  st.con_err << texts.err;
                  st.con_err.flush();
                });
  Tally tally;
  run_threads(workers, [&] {
    Walk::Item item;
    std::uint64_t ticket = 0;
    while (order.next([&] { return walk.next(item); }, ticket)) {
      JobOut out(order, ticket, st.con_out);
      std::ostringstream err;
      std::uint64_t findings = 0;
      const int status = check_file(item, out, err, findings);
      tally.add(status, findings);
      if (signalled(status)) order.stop();
      order.finish(ticket, {out.held(), err.str()});
    }
  });
  if (signalled(tally.status)) return tally.status;
  summary(st, tally);
  const int status = console_status(st, kOk) == kOk ? tally.status.load() : kSystemError;
  return status;
}

}  // namespace sequr
