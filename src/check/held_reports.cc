// A job's reports held as values, merged and rendered in its turn.
#include "check/held_reports.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "records/columns.h"

namespace sequr {
namespace {

// Findings rendered in the job's turn go out a block at a time, the last one written
// into the room past it.
constexpr std::size_t kStraightBytes = std::size_t{64} << 10;
constexpr std::size_t kStraightSlack = std::size_t{4} << 10;
// Findings held are charged to the shared budget this much at a time.
constexpr std::size_t kChargeBytes = std::size_t{64} << 10;
// The bytes past the findings held that their rendering in the turn may read.
constexpr std::size_t kReadPast = 8;

std::uint32_t size32(std::string_view s) { return static_cast<std::uint32_t>(s.size()); }

// The bytes from the first where the 13 at a and b differ to the last: 0 when they are the
// same. Two words, the second overlapping the first.
std::size_t differing_tail(const char* a, const char* b) {
  std::uint64_t x, y, u, v;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  std::memcpy(&u, a + 5, 8);
  std::memcpy(&v, b + 5, 8);
  if (x != y) return 13 - static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
  if (u != v) return 8 - static_cast<std::size_t>(std::countr_zero(u ^ v) / 8);
  return 0;
}

// The n bytes at from put as the last of the identification that ends at end: up to 8 in
// one word, the bytes before them kept. REQUIRES: 8 bytes may be read at from.
inline void put_tail(char* end, const char* from, std::size_t n) {
  if (n == 0) return;
  if (n > 8) {
    copy_short(end - n, from, n);
    return;
  }
  std::uint64_t word, tail;
  std::memcpy(&word, end - 8, 8);
  std::memcpy(&tail, from, 8);
  const auto shift = static_cast<unsigned>(64 - 8 * n);
  const std::uint64_t kept = ~(~std::uint64_t{0} << shift);
  word = (word & kept) | (tail << shift);
  std::memcpy(end - 8, &word, 8);
}

}  // namespace

HeldReports::HeldReports(InOrder& order, std::uint64_t ticket, CheckOut& out, std::string_view name,
                         Told& told, std::size_t limit, HeldBudget& budget)
    : order_(order),
      ticket_(ticket),
      out_(out),
      name_(name),
      told_(told),
      limit_(limit),
      budget_(budget) {
  start_ident(held_ident_);
}

// The text the first finding of columns 67-79 alone is held against: blank identifications.
void HeldReports::start_ident(char* text) {
  char blank[kLineCols];
  std::memset(blank, ' ', sizeof blank);
  put_ident_text(text, blank, blank);
}

void HeldReports::put(const Report& r) {
  if (r.key == ReportKey::kFinding && found_ == nullptr && held_quickly(r)) return;
  put_any(r);
}

// A finding of columns 67-79 alone held as put_any holds it, when it is not the job's
// turn and the job need not wait for it (nearly every finding of a file whose sequence
// numbers are stale): false, with nothing done, for any other.
inline bool HeldReports::held_quickly(const Report& r) {
  const std::size_t held = findings_.size() + staged_;
  if (direct_ || rendered_ || r.line < held_line_ || held >= limit_ ||
      held - charged_ >= kChargeBytes || findings_.capacity() < limit_ + kHoldSlack || !r.ident ||
      budget_.spent() || order_.first(ticket_)) {
    return false;
  }
  hold_ident(r);
  held_line_ = r.line;
  return true;
}

void HeldReports::put_any(const Report& r) {
  if (r.key == ReportKey::kInput && refused_ == 0) refused_ = r.line;
  if (r.key != ReportKey::kFinding) {
    hold(others_, r);  // few, and told after the findings, as the job ends
    return;
  }
  if (found_ != nullptr) {
    found_->store(true, std::memory_order_relaxed);
    found_ = nullptr;
  }
  if (!direct_ && (findings_.size() + staged_ >= limit_ || budget_.spent())) {
    order_.wait_first(ticket_);
  }
  if (!direct_ && order_.first(ticket_)) {
    // The job's turn: what it holds goes out first, and its findings straight after.
    direct_ = true;
    settle();
    straight_.resize(kStraightBytes + kStraightSlack);
    if (rendered_) {
      if (!told_.done) append_straight(findings_);
    } else {
      held_straight();
    }
    findings_.clear();
    findings_.shrink_to_fit();
    budget_.give(charged_);
    charged_ = 0;
  }
  if (direct_) {
    write_straight(r);
    return;
  }
  hold_finding(r);
  // Charged a piece at a time: the budget is shared by every worker.
  if (findings_.size() + staged_ - charged_ >= kChargeBytes) {
    budget_.take(findings_.size() + staged_ - charged_);
    charged_ = findings_.size() + staged_;
  }
}

// A finding held: rendered at once where the lines before are known, else its line and
// the size of its text, then the text.
void HeldReports::hold_finding(const Report& r) {
  // Room for what the job may hold before it waits, taken once: a held text that grew
  // by doubling could take twice as much.
  if (findings_.capacity() < limit_ + kHoldSlack) findings_.reserve(limit_ + kHoldSlack);
  if (rendered_) {
    render_finding(findings_, name_, r.line, r.text);
    return;
  }
  if (r.line >= held_line_ && r.ident) {
    hold_ident(r);
  } else {
    settle();
    const FindingHead h{r.line, size32(r.text)};
    findings_.push_back(static_cast<char>(kWhole));
    findings_.append(reinterpret_cast<const char*>(&h), sizeof h);
    findings_.append(r.text);
  }
  held_line_ = r.line;
}

// A finding of columns 67-79 alone, held against the one before: nearly always one line
// past it, the last digit or two of each identification new.
void HeldReports::hold_ident(const Report& r) {
  const char* text = r.text.data();
  const std::size_t was = differing_tail(text + kIdentWasAt, held_ident_ + kIdentWasAt);
  const std::size_t now = differing_tail(text + kIdentNowAt, held_ident_ + kIdentNowAt);
  char* const piece = stage_ + staged_;
  char* p = piece;
  *p++ = static_cast<char>(was << 4 | now);
  for (std::uint64_t past = r.line - held_line_;; past >>= 7) {
    if (past < 0x80) {
      *p++ = static_cast<char>(past);
      break;
    }
    *p++ = static_cast<char>(0x80 | (past & 0x7f));
  }
  // 16 bytes moved where was bytes count (the text runs 13 past the first identification)
  // and a word shifted for the now bytes, which end the text; the stage has room past
  // the piece for both.
  std::memcpy(p, text + kIdentWasAt + kIdentWidth - was, 16);
  p += was;
  if (now > 8) {
    copy_short(p, text + kIdentNowAt + kIdentWidth - now, now);
  } else if (now != 0) {
    std::uint64_t last;
    std::memcpy(&last, text + kIdentNowAt + kIdentWidth - 8, 8);
    last >>= 8 * (8 - now);
    std::memcpy(p, &last, 8);
  }
  p += now;
  staged_ += static_cast<std::size_t>(p - piece);
  if (staged_ > sizeof stage_ - kMostPiece) settle();
  std::memcpy(held_ident_ + kIdentWasAt, text + kIdentWasAt, kIdentWidth);
  std::memcpy(held_ident_ + kIdentNowAt, text + kIdentNowAt, kIdentWidth);
}

void HeldReports::settle() {
  findings_.append(stage_, staged_);
  staged_ = 0;
}

inline bool HeldReports::next_held(const char* data, std::size_t& at, std::uint64_t& line,
                                   char* ident, std::string_view& text) {
  const auto first = static_cast<unsigned char>(data[at++]);
  if (first == kWhole) {
    FindingHead h;
    std::memcpy(&h, data + at, sizeof h);
    at += sizeof h;
    line = h.line;
    text = {data + at, h.text};
    at += h.text;
    return false;
  }
  std::uint64_t past = static_cast<unsigned char>(data[at++]);
  if (past >= 0x80) {
    past &= 0x7f;
    for (int shift = 7;; shift += 7) {
      const auto b = static_cast<unsigned char>(data[at++]);
      past |= std::uint64_t{b & 0x7fu} << shift;
      if (b < 0x80) break;
    }
  }
  line += past;
  const std::size_t was = first >> 4;
  const std::size_t now = first & 15;
  copy_short(ident + kIdentWasAt + kIdentWidth - was, data + at, was);
  at += was;
  copy_short(ident + kIdentNowAt + kIdentWidth - now, data + at, now);
  at += now;
  text = {ident, kIdentText};
  return true;
}

void HeldReports::render_findings(std::string& s) {
  settle();
  char ident[kIdentText];
  start_ident(ident);
  std::uint64_t line = 0;
  for (std::size_t at = 0; at < findings_.size();) {
    std::string_view text;
    next_held(findings_.data(), at, line, ident, text);
    merge(s, Report::at(ReportKey::kFinding, line, text));
  }
}

void HeldReports::hold(std::string& held, const Report& r) {
  const Head h{r.key, r.line, r.refers, size32(r.file), size32(r.op), size32(r.text)};
  held.append(reinterpret_cast<const char*>(&h), sizeof h);
  held.append(r.file).append(r.op).append(r.text);
}

// A finding in the job's turn, as merge renders it, written into the block where it goes
// out (the findings of a file checked whole, or of a slice in its turn).
void HeldReports::write_straight(const Report& r) {
  if (told_.done || r.line <= resume_) return;
  if (r.ident) {
    IdentLine& ident = ident_line_ ? *ident_line_ : ident_line_.emplace(name_, kIdentText);
    std::memcpy(ident.text(), r.text.data(), kIdentText);
    append_line(ident.made(r.line != 0 ? r.line + told_.base : 0));
    written_through_ = r.line;
    return;
  }
  write_rendered(r);
}

// write_straight of a finding rendered whole.
void HeldReports::write_rendered(const Report& r) {
  if (told_.done || r.line <= resume_) return;
  const std::uint64_t line = r.line != 0 ? r.line + told_.base : 0;
  const std::size_t room = finding_room(name_, r.text);
  if (straight_used_ + room > straight_.size()) flush_straight();
  if (room > straight_.size()) {
    std::string whole;
    render_finding(whole, name_, line, r.text);
    out_.write(whole);
  } else {
    char* end = put_finding(straight_.data() + straight_used_, name_, line, r.text);
    straight_used_ = static_cast<std::size_t>(end - straight_.data());
  }
  written_through_ = r.line;
  if (straight_used_ >= kStraightBytes) flush_straight();
}

// A line kept made (IdentLine: kMadeBytes may be read at it), appended to the block: the
// kMadeBytes at once when the block has room for them past its bytes, the line's own
// bytes only counted (nearly every line); else in moves of 16 bytes, the last
// overlapping the one before. The block written out once full.
void HeldReports::append_line(std::string_view line) {
  const std::size_t n = line.size();
  char* to = straight_.data() + straight_used_;
  if (n <= IdentLine::kMadeBytes && straight_used_ + IdentLine::kMadeBytes <= straight_.size()) {
    std::memcpy(to, line.data(), IdentLine::kMadeBytes);
  } else if (straight_used_ + n <= straight_.size()) {
    copy_short(to, line.data(), n);
  } else {
    append_straight(line);
    return;
  }
  straight_used_ += n;
  if (straight_used_ >= kStraightBytes) flush_straight();
}

void HeldReports::append_straight(std::string_view text) {
  if (straight_used_ + text.size() > straight_.size()) {
    flush_straight();
    out_.write(text);
    return;
  }
  std::memcpy(straight_.data() + straight_used_, text.data(), text.size());
  straight_used_ += text.size();
}

// The findings held unrendered, written straight in the job's turn: those of columns
// 67-79 alone one after the other in one line kept made, their bytes that differ put
// straight into it, and the line put into the block in one move (nearly every one);
// the rest as write_rendered and append_line do.
void HeldReports::held_straight() {
  if (told_.done) return;
  IdentLine& ident = ident_line_.emplace(name_, kIdentText);
  start_ident(ident.text());
  const std::size_t size = findings_.size();
  findings_.append(kReadPast, '\0');  // put_tail reads a word at the last bytes
  const char* data = findings_.data();
  const std::uint64_t resume = resume_;
  const std::uint64_t base = told_.base;
  std::uint64_t line = 0;
  for (std::size_t at = 0; at < size;) {
    const auto first = static_cast<unsigned char>(data[at]);
    const auto past = static_cast<unsigned char>(data[at + 1]);
    if (first == kWhole || past >= 0x80) {
      std::string_view text;
      if (!next_held(data, at, line, ident.text(), text)) {
        write_rendered(Report::at(ReportKey::kFinding, line, text));
      } else if (line > resume) {
        append_line(ident.made(line != 0 ? line + base : 0));
        written_through_ = line;
      }
      continue;
    }
    at += 2;
    line += past;
    char* text = ident.text();
    put_tail(text + kIdentWasAt + kIdentWidth, data + at, first >> 4);
    at += first >> 4;
    put_tail(text + kIdentNowAt + kIdentWidth, data + at, first & 15);
    at += first & 15;
    if (line <= resume) continue;
    const std::string_view made = ident.made(line != 0 ? line + base : 0);
    if (made.size() > IdentLine::kMadeBytes ||
        straight_used_ + IdentLine::kMadeBytes > straight_.size()) {
      append_line(made);
    } else {
      std::memcpy(straight_.data() + straight_used_, made.data(), IdentLine::kMadeBytes);
      straight_used_ += made.size();
      if (straight_used_ >= kStraightBytes) flush_straight();
    }
    written_through_ = line;
  }
  findings_.resize(size);
}

bool HeldReports::merge(std::string& s, Report r) {
  if (told_.done) return false;
  switch (r.key) {
    case ReportKey::kFinding:
      if (r.line <= resume_) return false;
      break;
    case ReportKey::kLongLine:
      if (told_.long_line) return false;
      told_.long_line = true;
      break;
    case ReportKey::kSequence:
      if (told_.sequence) return false;
      told_.sequence = true;
      break;
    default: break;
  }
  if (r.line != 0) r.line += told_.base;
  if (r.refers != 0) r.refers += told_.base;
  std::string file;
  if (r.key == ReportKey::kFailure) {
    file = shown_name(r.file);  // the file's name as every line of the check shows it
    r.file = file;
  }
  render(s, r, name_);
  return true;
}

void HeldReports::render_held(std::string& s, const std::string& held) {
  for (std::size_t at = 0; at < held.size();) {
    Head h;
    std::memcpy(&h, held.data() + at, sizeof h);
    at += sizeof h;
    const char* p = held.data() + at;
    at += h.file + h.op + h.text;
    merge(s,
          {h.key, h.line, {p + h.file + h.op, h.text}, h.refers, {p, h.file}, {p + h.file, h.op}});
  }
}

void HeldReports::flush_straight() {
  out_.write({straight_.data(), straight_used_});
  straight_used_ = 0;
}

InOrder::Texts HeldReports::texts() {
  InOrder::Texts t;
  settle();
  if (!direct_ && !rendered_ && !findings_.empty() && order_.first(ticket_)) {
    // The job's turn: its findings rendered a block at a time, not all at once.
    direct_ = true;
    straight_.resize(kStraightBytes + kStraightSlack);
    held_straight();
  }
  if (direct_) {
    flush_straight();
  } else if (rendered_) {
    if (!told_.done) t.out = std::move(findings_);
  } else {
    render_findings(t.out);
  }
  render_held(t.err, others_);
  findings_.clear();
  others_.clear();
  budget_.give(charged_);
  charged_ = 0;
  budget_.take(t.out.size() + t.err.size());
  return t;
}

}  // namespace sequr
