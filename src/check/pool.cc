// The check mode's pool: the jobs in the walk's order (a file, or a slice of a large
// one) on a bounded pool of workers, their reports in ticket order, the statuses by
// priority and the summary.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/file_check.h"
#include "check/job.h"
#include "check/slicing.h"
#include "records/report.h"
#include "resequence/driver.h"
#include "system/platform.h"
#include "system/walk.h"
#include "system/workers.h"

namespace sequr {
namespace {

// The jobs taken ahead of the first unfinished one, a worker; the findings all jobs hold
// before their turn together.
constexpr int kWindowPerWorker = 4;
constexpr std::size_t kHeldBudget = std::size_t{32} << 20;
// The ring of raw lines a worker keeps for the regular files it checks: 32,768 lines,
// 2.7 MB, so that the workers' rings stay within 43 MB at any core count.
constexpr std::size_t kWorkerRingLines = std::size_t{1} << 15;

// Blocks from this size on go back to the system when freed.
constexpr std::size_t kGiveBackBytes = std::size_t{128} << 10;

constexpr std::string_view kMemoryText = "sequr: memory: allocate: Cannot allocate memory\n";

// The statuses by priority, the lowest first.
int rank(int status) {
  constexpr int kOrder[] = {kOk, kWouldChange, kFormatError, kNoInput, kBadSubentry, kSystemError};
  for (int i = 0; i < 6; ++i) {
    if (kOrder[i] == status) return i;
  }
  return 6;  // a stop signal: above all
}

// The walked names that are checked: longer than 3 bytes and ending in ".x4".
bool x4_name(std::string_view name) { return name.size() > 3 && name.ends_with(".x4"); }

// A job: a file, or a slice of a split file.
struct Job {
  Walk::Item item;
  std::shared_ptr<Split> split;
  SliceBounds slice;
};

// The jobs in the walk's order, a large file's slices one after the other. REQUIRES: next
// and slicing are called under the pool's lock.
class Jobs {
 public:
  Jobs(WalkAhead& walk, InOrder& order, int workers, std::uint64_t window,
       const CheckLimits& limits, const CheckOut& out)
      : walk_(walk),
        order_(order),
        workers_(workers),
        window_(window),
        limits_(limits),
        out_(out) {}

  bool next(Job& job) {
    if (out_.failed()) return false;  // standard output has failed: no file is started
    if (slicing()) return next_slice_job(job);
    split_.reset();
    Walk::Item item;
    if (!walk_.next(item)) return false;
    if (!item.failed && workers_ > 1 && item.size >= limits_.slice_from && limits_.fix == nullptr) {
      split_ = cut(item, workers_, limits_);
    }
    if (split_) {
      // A split file's held findings and the texts written are large blocks, taken and
      // freed by every worker in turn: given back as they are freed, they do not add up
      // to the check's peak memory in each thread's share of the allocator. Not before
      // a file is split: the files checked whole would each take and give back theirs.
      platform::give_back_blocks_from(kGiveBackBytes);
      order_.set_window(static_cast<std::uint64_t>(limits_.slice_window));
      return next_slice_job(job);
    }
    job = {std::move(item), nullptr, {}};
    return true;
  }
  // Whether the next job is a slice of a split file.
  bool slicing() const { return split_ && !split_->cut_through; }
  // The workers that take the slices of the split file: fewer once it has shown findings.
  int slice_workers() const {
    const bool findings = split_ && split_->has_findings.load(std::memory_order_relaxed);
    return findings ? std::min(limits_.finding_slices, limits_.slice_window) : limits_.slice_window;
  }

 private:
  bool next_slice_job(Job& job) {
    // What may fail for want of memory first: a slice once cut is always checked, since
    // the slices after it wait for its lines.
    Job slice{split_->item, split_, {}};
    slice.slice = next_slice(*split_, limits_.slice_bytes);
    job = std::move(slice);
    if (split_->cut_through) order_.set_window(window_);
    return true;
  }

  WalkAhead& walk_;
  InOrder& order_;
  int workers_;
  std::uint64_t window_;  // the window of files checked whole
  const CheckLimits& limits_;
  const CheckOut& out_;
  std::shared_ptr<Split> split_;
};

// What the pool gives every job, and the budget of the findings held.
struct Pool {
  JobContext context;
  HeldBudget& budget;
};

// A file's status, findings and texts told in its turn.
void file_done(bool checked, int run_status, std::uint64_t findings, bool fixed,
               std::uint64_t ticket, InOrder::Texts&& texts, Tally& tally, InOrder& order) {
  const int status = file_status(run_status, findings);
  if (fixed) ++tally.fixed;
  tally.add(status, findings, checked);
  if (signalled(status)) order.stop();
  order.finish(ticket, std::move(texts));
}

// A fixed file written: handed on to replace the old one, its job done when that is
// over, on whichever thread does it. The diagnostic of a refused replacement follows
// the file's other texts; for want of memory for it the job ends short of memory.
void hand_on(std::unique_ptr<FileFix> waiting, std::uint64_t findings, std::uint64_t ticket,
             InOrder::Texts&& texts, JobContext& c) {
  // The findings were held in room for many: the file waits with only what they take.
  texts.out.shrink_to_fit();
  FileFix& fix = *waiting;
  fix.commit(std::move(waiting),
             [findings, ticket, texts = std::move(texts), &tally = c.tally, &order = c.order](
                 int status, bool fixed, std::string_view err) mutable {
               try {
                 texts.err.append(err);
               } catch (const std::bad_alloc&) {
                 texts.out_of_memory = true;
               }
               file_done(true, status, findings, fixed, ticket, std::move(texts), tally, order);
             });
}

// A slice's result added to its file's, in its turn; the file's told when it is known
// (ends).
void slice_done(Split& sp, const Result& r, bool ends, std::uint64_t ticket, Pool& pool,
                InOrder::Texts&& texts) {
  JobContext& c = pool.context;
  sp.entries += r.entries;
  sp.told.base += r.lines;
  sp.findings += r.findings;
  if (ends) {
    sp.told.done = true;
    c.tally.add(file_status(r.status, sp.findings), sp.findings);
  }
  if (signalled(r.status)) c.order.stop();
  c.order.finish(ticket, std::move(texts));
}

// A slice of a split file, checked with its lines numbered from its first; in its turn,
// kept when it ended between entries, else the rest of the file checked again from the
// slice's start as one input (a refusal in it, or an ENTRY record in a section's text
// where it was cut). The findings its first check wrote are not written again.
void check_slice(const Job& job, std::uint64_t ticket, Pool& pool) {
  JobContext& c = pool.context;
  Split& sp = *job.split;
  const bool last = job.slice.last;
  const Slice where{job.slice.index == 0, last, sp.entry_first, sp.closing_key};
  Part part{true, job.slice.begin, job.slice.end, where, sp.ring_lines, sp.stamp};
  // Once the file has shown findings, the slice holds more of them.
  const bool findings = sp.has_findings.load(std::memory_order_relaxed);
  HeldReports out(c.order, ticket, c.out, sp.shown, sp.told,
                  findings ? c.limits.slice_held_bytes : c.limits.held_bytes, pool.budget);
  out.reserve_held();
  out.tell_found(sp.has_findings);
  auto in_turn = [&](std::uint64_t) {
    c.order.wait_first(ticket);
    return sp.told.done ? kDropped : sp.entries;
  };
  Result r = check_part(sp.item, part, out, c.ring, c.date, in_turn);
  if (sp.told.done) {
    c.order.finish(ticket, {});
    return;
  }
  InOrder::Texts texts;
  const bool again = !last && !(r.status == kOk && r.between_entries);
  if (again) {
    out.flush_straight();
    part.end = sp.item.size;
    part.slice.ends_file = true;
    HeldReports rest(c.order, ticket, c.out, sp.shown, sp.told, c.limits.held_bytes, pool.budget);
    rest.resume_after(out.written_through());
    r = check_part(sp.item, part, rest, c.ring, c.date, [&](std::uint64_t) { return sp.entries; });
    texts = rest.texts();
  } else {
    texts = out.texts();
  }
  slice_done(sp, r, last || again || r.status != kOk, ticket, pool, std::move(texts));
}

void check_file(const Job& job, std::uint64_t ticket, Pool& pool) {
  JobContext& c = pool.context;
  Told told;
  Part whole;
  whole.fix = c.limits.fix;
  HeldReports out(c.order, ticket, c.out, shown_name(job.item.name), told, c.limits.held_bytes,
                  pool.budget);
  out.render_as_found();
  Result r = check_part(job.item, whole, out, c.ring, c.date,
                        [](std::uint64_t) { return std::int64_t{0}; });
  if (r.waiting) {
    hand_on(std::move(r.waiting), r.findings, ticket, out.texts(), c);
    return;
  }
  file_done(!job.item.failed, r.status, r.findings, false, ticket, out.texts(), c.tally, c.order);
}

// A job done, or, when memory ran out on the way, its place given up: the check then
// ends with the memory failure, told in the job's turn without taking more memory.
void do_job(const Job& job, std::uint64_t ticket, Pool& pool) {
  try {
    if (job.split) {
      check_slice(job, ticket, pool);
    } else {
      check_file(job, ticket, pool);
    }
  } catch (const std::bad_alloc&) {
    pool.context.tally.add(kSystemError, 0);
    InOrder::Texts texts;
    texts.out_of_memory = true;
    pool.context.order.finish(ticket, std::move(texts));
  }
}

// The summary line, made without taking memory; in the fix mode it counts the files
// fixed in place of those that would change.
void summary(RunState& st, const Tally& t, bool fix) {
  const std::uint64_t files = t.files;
  const std::uint64_t findings = t.findings;
  const char* form = fix ? "sequr: %llu %s checked, %llu fixed, %llu %s, %llu refused\n"
                         : "sequr: %llu %s checked, %llu would change, %llu %s, %llu refused\n";
  char line[160];
  const int n = std::snprintf(
      line, sizeof line, form, static_cast<unsigned long long>(files),
      files == 1 ? "file" : "files",
      static_cast<unsigned long long>(fix ? t.fixed.load() : t.changing.load()),
      static_cast<unsigned long long>(findings), findings == 1 ? "finding" : "findings",
      static_cast<unsigned long long>(t.refused.load()));
  st.con_err.write(line, n);
  st.con_err.flush();
}

// The check short of memory, told once; the pool stops and standard output takes no
// more findings.
void tell_short_of_memory(RunState& st, CheckOut& out, InOrder& order) {
  if (out.closed()) return;
  out.flush();
  out.close();
  st.con_err << kMemoryText;
  st.con_err.flush();
  order.stop();
}

// The worker's ring of raw lines, taken once and kept: not a fresh one per file.
struct RingMemory {
  // Without the memory, each check takes a ring of its own, or fails for want of it.
  explicit RingMemory(std::size_t lines)
      : memory(static_cast<char*>(std::malloc(lines * RawLines::kSlotBytes))),
        ring{memory, lines, &console} {}
  ~RingMemory() { std::free(memory); }
  RingMemory(const RingMemory&) = delete;
  RingMemory& operator=(const RingMemory&) = delete;
  char* memory;
  NoConsole console;
  WorkerRing ring;
};

// A job's texts written in its turn; once the check is short of memory, that is told
// once, where the job's texts would have gone, and nothing after it.
void write_texts(const InOrder::Texts& texts, RunState& st, CheckOut& out, InOrder& order,
                 HeldBudget& budget, std::atomic<bool>& short_of_memory) {
  if (texts.out_of_memory) short_of_memory = true;
  if (short_of_memory) {
    tell_short_of_memory(st, out, order);
    return;
  }
  out.write(texts.out);
  out.flush();
  st.con_err << texts.err;
  st.con_err.flush();
  budget.give(texts.out.size() + texts.err.size());
}

// What the workers share.
struct Shared {
  InOrder& order;
  CheckOut& out;
  Tally& tally;
  ClockDate date;
  const CheckLimits& limits;
  HeldBudget& budget;
  Jobs& jobs;
  std::atomic<bool>& short_of_memory;
  std::size_t ring_lines;
};

// A worker: the jobs it takes done, until none is left or the pool stops.
void work(int worker, Shared& s) {
  RingMemory ring(s.ring_lines);
  Pool pool{{s.order, s.out, s.tally, ring.ring, s.date, s.limits}, s.budget};
  Job job;
  std::uint64_t ticket = 0;
  // A split file's slices go to the first workers only, so that the memory they keep
  // between jobs stays that of slice_window slices.
  auto may_take = [&] { return worker < s.jobs.slice_workers() || !s.jobs.slicing(); };
  try {
    while (s.order.next([&] { return s.jobs.next(job); }, ticket, may_take))
      do_job(job, ticket, pool);
  } catch (const std::bad_alloc&) {
    // Short of memory while the next job was taken: no job is lost, none is started.
    s.short_of_memory = true;
    s.order.stop();
  }
}

// The lines of a worker's ring: a regular file's, or a slice's share of the slices'
// memory.
std::size_t worker_ring_lines(int workers, const CheckLimits& limits) {
  const int at_once = std::max(std::min(workers, limits.slice_window), 1);
  return std::bit_floor(
      std::max(kWorkerRingLines,
               limits.slice_rings / static_cast<std::size_t>(at_once) / RawLines::kSlotBytes));
}

// The summary, and the status of the run over all files.
int ended(RunState& st, const Tally& tally, bool fix) {
  if (signalled(tally.status)) return tally.status;
  summary(st, tally, fix);
  if (console_status(st, kOk) != kOk) return kSystemError;
  // The fix mode has mended what would change: such a file now checks clean.
  const int status = tally.status.load();
  return fix && status == kWouldChange ? kOk : status;
}

}  // namespace

void Tally::add(int file_status, std::uint64_t file_findings, bool checked) {
  if (checked) ++files;
  findings += file_findings;
  if (file_findings > 0) ++changing;
  if (file_status != kOk && file_status != kWouldChange) ++refused;
  int now = status.load();
  while (rank(file_status) > rank(now) && !status.compare_exchange_weak(now, file_status)) {
  }
}

int check(RunState& st, ClockDate given, int count, const char* const* paths,
          const CheckLimits& limits) {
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
  const int workers =
      limits.workers > 0 ? limits.workers : std::min(hardware_threads(), kMaxWorkers);
  // Sizes only for splitting files (Jobs::next); a walk ahead of many workers.
  WalkAhead walk(std::vector<std::string>(paths, paths + count), x4_name,
                 workers > 1 && limits.fix == nullptr, workers > 1);
  const std::uint64_t window =
      limits.window > 0 ? limits.window : static_cast<std::uint64_t>(workers) * kWindowPerWorker;
  CheckOut out(st.con_out);
  HeldBudget budget(kHeldBudget);
  std::atomic<bool> short_of_memory{false};
  InOrder order(window,
                std::max<std::uint64_t>(window, static_cast<std::uint64_t>(limits.slice_window)),
                [&](const InOrder::Texts& texts) {
                  write_texts(texts, st, out, order, budget, short_of_memory);
                });
  Tally tally;
  Jobs jobs(walk, order, workers, window, limits, out);
  const std::size_t ring_lines = worker_ring_lines(workers, limits);
  Shared shared{order, out, tally, date, limits, budget, jobs, short_of_memory, ring_lines};
  run_threads(workers, [&](int worker) { work(worker, shared); });
  // The fixed files handed on are in place, or refused, and told in their turns.
  if (limits.fixes_done) limits.fixes_done();
  if (short_of_memory) {
    tell_short_of_memory(st, out, order);
    tally.add(kSystemError, 0, false);
  }
  return ended(st, tally, limits.fix != nullptr);
}

}  // namespace sequr
