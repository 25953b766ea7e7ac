// The check mode: the pool over the files, one run of the driver per file into a
// comparison in place of the output, and the statuses and the summary.
#include "resequence/check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "input/reader.h"
#include "output/compare.h"
#include "output/scratch.h"
#include "records/raw_lines.h"
#include "records/run_end.h"
#include "records/text.h"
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
constexpr std::size_t kSmallRingSpare = 4096;
constexpr std::uintmax_t kReadAheadSize = std::uintmax_t{4} << 20;
// A file this large is checked in slices that each begin with an ENTRY record, on the
// workers side by side: at most kSliceWindow of them at a time, their rings sharing
// kSliceRings, so that the file's check stays within 16 MiB.
constexpr std::uintmax_t kSliceFrom = std::uintmax_t{64} << 20;
constexpr int kSlicesPerWorker = 2;
constexpr int kSliceWindow = 8;
constexpr std::size_t kSliceRings = std::size_t{6} << 20;
constexpr std::int64_t kDropped = -1;
constexpr std::string_view kEntryKey = "ENTRY     ";
constexpr std::string_view kNoEntryKey = "NOENTRY   ";
// At most 16 workers, so that 256 MiB hold them all at any core count; the findings a
// job keeps before its turn, and the jobs taken ahead of the first unfinished one.
constexpr int kMaxWorkers = 16;
constexpr std::size_t kHeldBytes = std::size_t{1} << 20;
constexpr int kWindowPerWorker = 4;

// The walked names that are checked: longer than 3 bytes and ending in ".x4".
bool x4_name(std::string_view name) { return name.size() > 3 && name.ends_with(".x4"); }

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

// Calls f with each line of text, its line feed included (the last line without one
// when the text does not end in one).
template <typename F>
void for_each_line(const std::string& text, F f) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    f(std::string_view(text.data() + at, end - at));
    at = end;
  }
}

// Appends the number that line begins with (when it does) offset more, and takes it off
// line.
void append_renumbered(std::string& s, std::string_view& line, std::uint64_t offset) {
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0) return;
  s.append(std::to_string(std::stoull(std::string(line.substr(0, digits))) + offset));
  line.remove_prefix(digits);
}

// The texts of a slice, whose lines are numbered from its first, with the file's line
// numbers: offset more in each line that begins with prefix, after it, and in the
// warning's "closing record of line N".
std::string renumbered(const std::string& text, std::string_view prefix, std::uint64_t offset) {
  if (offset == 0) return text;
  static constexpr std::string_view kClosing = "closing record of line ";
  std::string s;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with(prefix)) {
      s.append(line);
      return;
    }
    s.append(prefix);
    line.remove_prefix(prefix.size());
    append_renumbered(s, line, offset);
    for (std::size_t c = line.find(kClosing); c != std::string_view::npos;
         c = line.find(kClosing)) {
      s.append(line.substr(0, c + kClosing.size()));
      line.remove_prefix(c + kClosing.size());
      append_renumbered(s, line, offset);
    }
    s.append(line);
  });
  return s;
}

// One job's findings: held until the job is the first unfinished one, then written
// straight to standard output; a job holding too much waits for its turn. The first
// skip lines are not written (a slice checked again writes them once). A slice's
// findings get the file's line numbers once its turn has come: *offset more; and none
// is written when *dropped tells, in its turn, that the slices before have decided the
// file.
class JobOut final : public FindingsOut {
 public:
  JobOut(InOrder& order, std::uint64_t ticket, std::ostream& out, std::uint64_t skip = 0,
         const std::uint64_t* offset = nullptr, std::string prefix = {},
         const bool* dropped = nullptr)
      : order_(order),
        ticket_(ticket),
        out_(out),
        skip_(skip),
        offset_(offset),
        prefix_(std::move(prefix)),
        dropped_(dropped) {}
  void drain(std::string& text) override {
    if (!direct_ && held_.size() + text.size() > kHeldBytes) order_.wait_first(ticket_);
    if (direct_ || order_.first(ticket_)) {
      direct_ = true;
      held_ += text;
      if (dropped_ == nullptr || !*dropped_) write(held_);
      held_.clear();
    } else {
      held_ += text;
    }
    text.clear();
  }
  // What is held, less the lines to skip (in the job's turn).
  std::string held() {
    std::string rest = numbered(held_);
    held_.clear();
    rest.erase(0, skipped(rest));
    return rest;
  }
  // The findings' lines written straight to standard output so far.
  std::uint64_t written() const { return written_; }

 private:
  std::size_t skipped(const std::string& text) {
    std::size_t at = 0;
    for (; skip_ > 0 && at < text.size(); --skip_) at = text.find('\n', at) + 1;
    return at;
  }
  std::string numbered(const std::string& text) const {
    return offset_ != nullptr ? renumbered(text, prefix_, *offset_) : text;
  }
  void write(const std::string& raw) {
    const std::string text = numbered(raw);
    const std::size_t from = skipped(text);
    for (std::size_t i = from; i < text.size(); ++i) written_ += text[i] == '\n';
    out_.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
  }

  InOrder& order_;
  std::uint64_t ticket_;
  std::ostream& out_;
  std::uint64_t skip_;
  const std::uint64_t* offset_;
  std::string prefix_;
  const bool* dropped_;
  std::string held_;
  bool direct_ = false;
  std::uint64_t written_ = 0;
};

// Where one check reads: the whole file, or a slice of it.
struct Part {
  bool ranged = false;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  Slice slice;
  std::size_t ring_lines = 0;  // ranged: the slice's ring
};

// What one check gives: the status of the run (before kWouldChange) and its findings, and
// for a slice, whether it ended between entries and the entries it counted.
struct Result {
  int status = kOk;
  std::uint64_t findings = 0;
  bool between_entries = false;
  std::int64_t entries = 0;
  std::uint64_t lines = 0;  // the lines read
};

// The ring for an input: a small file's lines of 81 bytes and room to spare, never more
// than the worker's ring holds (shorter lines that overflow it are read again); a
// slice's share of the file's memory.
std::size_t ring_lines(const Walk::Item& item, const Part& part) {
  if (part.ranged) return part.ring_lines;
  const std::uintmax_t records = item.size / (kLineCols + 1);
  if (item.size == 0 || records + kSmallRingSpare >= kRingLines) return kRingLines;
  return static_cast<std::size_t>(records) + kSmallRingSpare;
}

// The input of a check opened, or the status of its refusal (reported on st.con_err).
int open_input(RunState& st, const Walk::Item& item, const Part& part) {
  // A stop that came before this worker reached the open: a FIFO's open would not be
  // cut short.
  if (stop_requested()) return kSignalled + stop_signal;
  if (!part.ranged && item.size >= kReadAheadSize) st.input.reserve_ring();
  const bool opened =
      part.ranged ? st.input.open_range(item.name, part.begin, part.end, part.slice.first_line)
                  : st.input.open(item.name);
  if (opened) return kOk;
  if (st.input.failure().stopped()) return kSignalled + stop_signal;
  report(st, st.input.failure());
  return kNoInput;
}

// The check of one file or slice, its diagnostics on err. in_turn() is called before the
// last record is compared and gives the entries of the slices before, or kDropped: the
// check's findings are not wanted (a slice after the file's result is known).
template <typename InTurn>
Result check_part(const Walk::Item& item, const Part& part, JobOut& out, std::ostream& err,
                  char* ring, ClockDate date, InTurn in_turn) {
  std::istream no_in(nullptr);
  std::ostream no_out(nullptr);  // the rewrite mode's console text goes nowhere
  RunState st(no_in, no_out, err);
  st.notes.name = item.name;
  if (item.failed) {
    report(st, item.failure());
    return {kNoInput};
  }
  if (item.not_regular) {
    err << "sequr: " << item.name << ": not a regular file; skipped\n";
    return {kNoInput};
  }
  ScratchStore store(st, ScratchStore::kRecordBytes);  // keeps no record
  RawLines lines(st, ring_lines(item, part), ring);
  if (part.ranged) lines.set_range(part.begin, part.end, part.slice.first_line);
  LinesAgain again(st, lines);
  store.read_again_from(again);
  st.scratch = &store;
  Comparison cmp(lines, item.name, out, part.slice);
  int status = kSystemError;
  if (lines.reserve() && st.output.open(cmp, item.name)) {
    st.tap = &lines;
    status = open_input(st, item, part);
    if (status == kOk) status = run_opened(st, date);
  } else {
    report(st, "memory", "allocate", ENOMEM);
  }
  // Also a check that could not start waits for its turn: a slice decides its file's
  // result only then.
  const std::int64_t before = in_turn();
  if (before == kDropped) return {status};
  cmp.finish(status == kOk, part.slice.ends_file ? before : 0);
  if (cmp.failed() && !signalled(status)) {
    if (interrupted(cmp.read_error())) {
      status = kSignalled + stop_signal;
    } else {
      report(st, item.name, "read", cmp.read_error());
      status = kSystemError;
    }
  }
  return {status, cmp.findings(), cmp.ended_between_entries(), cmp.entries(), lines.seen()};
}

// A large file cut into slices, and what its slices have decided, one after the other in
// their turn.
struct Split {
  std::size_t slices() const { return bounds.size() - 1; }

  Walk::Item item;
  std::vector<std::uint64_t> bounds;  // slices() + 1 offsets
  std::size_t ring_lines = 0;         // each slice's ring
  bool entry_first = false;           // the file begins with an entry
  std::uint64_t lines = 0;            // the lines of the slices decided
  std::int64_t entries = 0;           // the entries of the slices decided
  std::uint64_t findings = 0;
  bool done = false;  // the file's result is known: the slices after are dropped
  bool long_told = false;
  bool sequence_told = false;
};

// The byte where the first line after the one at offset from begins with an ENTRY
// record, looking no further than end; 0 when there is none.
std::uint64_t entry_after(const std::string& path, std::uint64_t from, std::uint64_t end) {
  InFile f;
  const char* cols = nullptr;
  int len = 0;
  if (!f.open_range(path, from, end, 1) || f.next_view(cols, len) != InFile::kLine) return 0;
  for (;;) {
    const std::uint64_t at = f.offset();
    if (f.next_view(cols, len) != InFile::kLine) return 0;
    if (std::string_view(cols, kKeyCols) == kEntryKey) return at;
  }
}

// A file cut into about workers * kSlicesPerWorker slices at ENTRY records; nullptr when
// it has no place to cut.
std::shared_ptr<Split> cut(const Walk::Item& item, int workers) {
  const auto n = static_cast<std::size_t>(workers) * kSlicesPerWorker;
  std::vector<std::uint64_t> bounds{0};
  for (std::size_t k = 1; k < n; ++k) {
    const std::uint64_t from = std::max(item.size * k / n, bounds.back());
    const std::uint64_t at = entry_after(item.name, from, item.size * (k + 1) / n);
    if (at > bounds.back()) bounds.push_back(at);
  }
  if (bounds.size() < 2) return nullptr;
  bounds.push_back(item.size);
  auto split = std::make_shared<Split>();
  split->item = item;
  split->bounds = std::move(bounds);
  // The slices at work at one time share the slices' memory: fewer workers, longer
  // sections held without reading them again.
  const auto at_once = static_cast<std::size_t>(std::min(workers, kSliceWindow));
  split->ring_lines = std::min(kSliceRings / at_once / RawLines::kSlotBytes, kRingLines);
  InFile f;
  const char* cols = nullptr;
  int len = 0;
  if (f.open_range(item.name, 0, item.size, 1) && f.next_view(cols, len) == InFile::kLine) {
    const auto key = tab2space(std::string_view(cols, kKeyCols));
    const std::string_view k(key.data(), kKeyCols);
    split->entry_first = k == kEntryKey || k == kNoEntryKey;
  }
  return split;
}

// A job: a file, or a slice of a split file.
struct Job {
  Walk::Item item;
  std::shared_ptr<Split> split;
  std::size_t slice = 0;
};

// The jobs in the walk's order, a large file's slices one after the other.
class Jobs {
 public:
  Jobs(Walk& walk, InOrder& order, int workers) : walk_(walk), order_(order), workers_(workers) {}

  // Under the pool's lock.
  bool next(Job& job) {
    if (split_ && next_slice_ < split_->slices()) {
      job = {split_->item, split_, next_slice_++};
      if (next_slice_ == split_->slices()) order_.set_window(window());
      return true;
    }
    split_.reset();
    Walk::Item item;
    if (!walk_.next(item)) return false;
    if (!item.failed && workers_ > 1 && item.size >= kSliceFrom) {
      split_ = cut(item, workers_);
    }
    job = {item, split_, 0};
    next_slice_ = 1;
    if (split_) order_.set_window(kSliceWindow);
    return true;
  }
  // Whether the next job is a slice of a split file.
  bool slicing() const { return split_ && next_slice_ < split_->slices(); }
  std::uint64_t window() const { return static_cast<std::uint64_t>(workers_) * kWindowPerWorker; }

 private:
  Walk& walk_;
  InOrder& order_;
  int workers_;
  std::shared_ptr<Split> split_;
  std::size_t next_slice_ = 0;
};

// The warnings given once a run, given once for the whole of a split file.
std::string once_a_run(Split& split, const std::string& err) {
  std::string kept;
  for_each_line(err, [&](std::string_view line) {
    bool* told = nullptr;
    if (line.find(": warning: line longer than 80 characters") != std::string_view::npos) {
      told = &split.long_told;
    } else if (line.find(": warning: sequence numbers of subentry") != std::string_view::npos) {
      told = &split.sequence_told;
    }
    if (told == nullptr || !*told) kept.append(line);
    if (told != nullptr) *told = true;
  });
  return kept;
}

int file_status(int status, std::uint64_t findings) {
  return status == kOk && findings > 0 ? kWouldChange : status;
}

// What the pool shares, and the ring memory of the worker at hand (kRingLines lines, or
// nullptr: each check takes its own).
struct Pool {
  InOrder& order;
  std::ostream& out;
  Tally& tally;
  char* ring = nullptr;
  ClockDate date = 0;
};

// A slice of a split file, checked with its lines numbered from its first; in its turn,
// kept (with the file's line numbers) when it ended between entries, else the rest of the
// file checked again from its start as one input (a refusal in it, or an ENTRY record in
// a section's text where it was cut).
void check_slice(const Job& job, std::uint64_t ticket, Pool& pool) {
  Split& sp = *job.split;
  const std::size_t k = job.slice;
  const bool last = k + 1 == sp.slices();
  Part part{true, sp.bounds[k], sp.bounds[k + 1], {1, k == 0, last, sp.entry_first}, sp.ring_lines};
  JobOut out(pool.order, ticket, pool.out, 0, &sp.lines, sp.item.name + ":", &sp.done);
  std::ostringstream err;
  auto in_turn = [&] {
    pool.order.wait_first(ticket);
    return sp.done ? kDropped : sp.entries;
  };
  Result r = check_part(sp.item, part, out, err, pool.ring, pool.date, in_turn);
  if (sp.done) {
    pool.order.finish(ticket, {});
    return;
  }
  std::string err_text = renumbered(err.str(), "sequr: " + sp.item.name + ":", sp.lines);
  std::string out_text = out.held();
  if (!last && !(r.status == kOk && r.between_entries)) {
    part.end = sp.item.size;
    part.slice.ends_file = true;
    part.slice.first_line = sp.lines + 1;
    JobOut again(pool.order, ticket, pool.out, out.written());
    std::ostringstream again_err;
    r = check_part(sp.item, part, again, again_err, pool.ring, pool.date,
                   [&] { return sp.entries; });
    err_text = again_err.str();
    out_text = again.held();
    sp.done = true;
  }
  sp.entries += r.entries;
  sp.lines += r.lines;
  sp.findings += r.findings;
  if (last || sp.done || r.status != kOk) {
    sp.done = true;
    pool.tally.add(file_status(r.status, sp.findings), sp.findings);
  }
  if (signalled(r.status)) pool.order.stop();
  pool.order.finish(ticket, {out_text, once_a_run(sp, err_text)});
}

void check_job(const Job& job, std::uint64_t ticket, Pool& pool) {
  if (job.split) {
    check_slice(job, ticket, pool);
    return;
  }
  JobOut out(pool.order, ticket, pool.out);
  std::ostringstream err;
  const Result r =
      check_part(job.item, Part{}, out, err, pool.ring, pool.date, [] { return std::int64_t{0}; });
  const int status = file_status(r.status, r.findings);
  pool.tally.add(status, r.findings);
  if (signalled(status)) pool.order.stop();
  pool.order.finish(ticket, {out.held(), err.str()});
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

int check(RunState& st, ClockDate given, int count, const char* const* paths) {
  if (count < 1) {
    st.con_err << "sequr: --check: no PATH given\n";
    return kNoInput;
  }
  // One run date for every file, settled (or refused) before any file is read.
  ClockDate date = 0;
  try {
    date = clock_date(st, given);
  } catch (const RunEnd& end) {
    return console_status(st, end.status);
  }
  Walk walk(std::vector<std::string>(paths, paths + count), x4_name);
  const int workers = std::min(hardware_threads(), kMaxWorkers);
  InOrder order(static_cast<std::uint64_t>(workers) * kWindowPerWorker,
                [&st](const InOrder::Texts& texts) {
                  st.con_out << texts.out;
                  st.con_out.flush();
                  st.con_err << texts.err;
                  st.con_err.flush();
                });
  Tally tally;
  Jobs jobs(walk, order, workers);
  run_threads(workers, [&](int worker) {
    // Taken once and kept: a check's ring is the worker's, not a fresh one per file.
    const std::unique_ptr<char, void (*)(char*)> ring(
        static_cast<char*>(std::malloc(kRingLines * RawLines::kSlotBytes)),
        [](char* p) { std::free(p); });
    Pool pool{order, st.con_out, tally, ring.get(), date};
    Job job;
    std::uint64_t ticket = 0;
    // A split file's slices go to the first workers only, so that the memory they keep
    // between jobs stays that of kSliceWindow slices.
    auto may_take = [&] { return worker < kSliceWindow || !jobs.slicing(); };
    while (order.next([&] { return jobs.next(job); }, ticket, may_take)) {
      check_job(job, ticket, pool);
    }
  });
  if (signalled(tally.status)) return tally.status;
  summary(st, tally);
  return console_status(st, kOk) == kOk ? tally.status.load() : kSystemError;
}

}  // namespace sequr
