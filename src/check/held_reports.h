// A check job's reports, kept as values until the job's turn: numbered from the first
// line the job read, merged in its turn with what the file has told before (the lines of
// the slices before added, the warnings given once a run given once for the file), and
// rendered then. A finding that tells columns 67-79 alone is held in a few bytes: what
// differs from the one before it. A job holding too much waits for its turn and then
// writes its findings straight out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "check/ident_line.h"
#include "check/ident_text.h"
#include "records/report.h"
#include "system/workers.h"

namespace sequr {

// What a file's reports have told so far. A file checked whole has its own; the slices
// of a split file share one. REQUIRES: read and changed only in the turn of the job at
// hand (InOrder's turn, see workers.h), which orders every access.
struct Told {
  std::uint64_t base = 0;  // the lines of the slices before
  bool long_line = false;  // the warning of a line past column 80 has been given
  bool sequence = false;   // the warning of sequence numbers past 99999 has been given
  bool done = false;       // the file's result is known: later slices tell nothing
};

// Standard output as the jobs write it, one at a time in their turn (workers.h): once a
// write has failed, no more jobs are started.
class CheckOut {
 public:
  explicit CheckOut(std::ostream& out) : out_(out) {}
  void write(std::string_view text) {
    if (text.empty() || closed()) return;
    out_ << text;
    if (!out_) failed_.store(true, std::memory_order_relaxed);
  }
  void flush() {
    out_.flush();
    if (!out_) failed_.store(true, std::memory_order_relaxed);
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed) || closed(); }
  // No more is written: the check has ended short of memory.
  void close() { closed_.store(true); }
  bool closed() const { return closed_.load(); }

 private:
  std::ostream& out_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> closed_{false};
};

// The bytes of findings that all jobs hold before their turn, and their texts waiting
// to be written: past cap, a job waits for its turn instead of holding more.
class HeldBudget {
 public:
  explicit HeldBudget(std::size_t cap) : cap_(cap) {}
  void take(std::size_t n) { used_.fetch_add(n, std::memory_order_relaxed); }
  void give(std::size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
  bool spent() const { return used_.load(std::memory_order_relaxed) >= cap_; }

 private:
  std::size_t cap_;
  std::atomic<std::size_t> used_{0};
};

class HeldReports final : public ReportSink {
 public:
  // The reports of job ticket of order, about the file whose name the check shows as
  // name; told is the file's (see Told). Findings go to out in the job's turn. At most
  // limit bytes are held before the job waits for its turn.
  HeldReports(InOrder& order, std::uint64_t ticket, CheckOut& out, std::string_view name,
              Told& told, std::size_t limit, HeldBudget& budget);
  ~HeldReports() { budget_.give(charged_); }
  HeldReports(const HeldReports&) = delete;
  HeldReports& operator=(const HeldReports&) = delete;

  void put(const Report& r) override;
  // A file checked whole, whose lines are the file's: its findings are rendered as they
  // come, side by side with the other jobs', and only written in its turn. REQUIRES:
  // before the first finding.
  void render_as_found() { rendered_ = true; }
  // The room for the findings the job may hold before it waits, taken now: short of
  // memory, the job then fails before its check starts (std::bad_alloc), not at a finding
  // in the middle of it.
  void reserve_held() { findings_.reserve(limit_ + kHoldSlack); }
  // found is set at the job's first finding.
  void tell_found(std::atomic<bool>& found) { found_ = &found; }
  // Findings at line `line` or before are not written: a slice checked again, whose
  // first check has written them already.
  void resume_after(std::uint64_t line) { resume_ = line; }
  // The line of the input's refusal (its located diagnostic), 0 when there is none.
  std::uint64_t refused() const { return refused_; }
  // The line of the last finding written straight out; 0 when none was.
  std::uint64_t written_through() const { return written_through_; }
  // At the job's end (a file checked whole: at any time): the reports held, rendered as
  // the file's, findings in out and the rest in err; in the job's turn the findings go
  // straight out instead, those not written yet first. The once-a-run warnings are
  // marked told. The texts' bytes stay charged to the budget: the writer gives them back.
  InOrder::Texts texts();
  // In the job's turn: the findings rendered so far written out.
  void flush_straight();

 private:
  // A held report's numbers and the sizes of its texts, which follow it in held_.
  struct Head {
    ReportKey key;
    std::uint64_t line;
    std::uint64_t refers;
    std::uint32_t file;
    std::uint32_t op;
    std::uint32_t text;
  };
  // The room a held text takes past the limit, for the finding that reaches it.
  static constexpr std::size_t kHoldSlack = std::size_t{4} << 10;
  struct FindingHead {
    std::uint64_t line;
    std::uint32_t text;
  } __attribute__((packed));
  // A finding of columns 67-79 alone: its text, the two identifications at was and now.
  // A held finding begins with a byte: kWhole, then its FindingHead and text; else a
  // finding of columns 67-79 alone whose byte holds the count of the last bytes of each
  // identification that differ from the finding before (was << 4 | now), then the lines
  // past that finding's (seven bits a byte, the last byte below 0x80), then those bytes.
  static constexpr unsigned char kWhole = 0xff;
  // The most bytes a finding of columns 67-79 alone is held in; also the room past its
  // first byte that hold_ident's fixed-size moves write into, which the stage keeps free.
  static constexpr std::size_t kMostPiece = 1 + 10 + 2 * kIdentWidth;
  bool held_quickly(const Report& r);
  void put_any(const Report& r);
  static void start_ident(char* text);
  static void hold(std::string& held, const Report& r);
  void hold_finding(const Report& r);
  void hold_ident(const Report& r);
  // The pieces staged put after the findings held.
  void settle();
  // The finding held at data + at read, at moved past it, line made its line: false for
  // a whole one, its text in data; true for one of columns 67-79 alone, whose bytes that
  // differ from the one before are put into ident, the text of the one before.
  static bool next_held(const char* data, std::size_t& at, std::uint64_t& line, char* ident,
                        std::string_view& text);
  void render_findings(std::string& s);
  // Renders the reports held into s, each as merge does.
  void render_held(std::string& s, const std::string& held);
  void write_straight(const Report& r);
  void write_rendered(const Report& r);
  void append_straight(std::string_view text);
  void append_line(std::string_view line);
  void held_straight();
  // Renders r as the file's into s, unless the file has told it (once-a-run) or it is a
  // finding at or before the resume line; false when it was dropped.
  bool merge(std::string& s, Report r);

  InOrder& order_;
  std::uint64_t ticket_;
  CheckOut& out_;
  std::string name_;
  Told& told_;
  std::size_t limit_;
  HeldBudget& budget_;
  std::size_t charged_ = 0;  // the bytes of findings_ charged to the budget
  // Head and texts, one report after the other: the findings not written yet, and the
  // other reports, which are told when the job ends.
  std::string findings_;
  // Findings of columns 67-79 alone held, staged here a few at a time before they go
  // into findings_ (one append for many short pieces).
  char stage_[256];
  std::size_t staged_ = 0;
  std::string others_;
  // In the job's turn: findings rendered, written a block at a time; the block sized
  // once, its first straight_used_ bytes taken.
  std::string straight_;
  std::optional<IdentLine> ident_line_;  // the line of findings of columns 67-79 alone
  std::size_t straight_used_ = 0;
  bool direct_ = false;    // in the job's turn: findings go straight out
  bool rendered_ = false;  // findings_ holds findings rendered
  // The last finding held, which the next one of columns 67-79 alone is held against.
  std::uint64_t held_line_ = 0;
  char held_ident_[kIdentText];
  std::uint64_t resume_ = 0;
  std::uint64_t refused_ = 0;
  std::uint64_t written_through_ = 0;
  std::atomic<bool>* found_ = nullptr;
};

}  // namespace sequr
