// A job's reports held as values, merged and rendered in its turn.
#include "check/held_reports.h"

#include <cstring>

namespace sequr {
namespace {

// Findings rendered in the job's turn go out a block at a time, the last one written
// into the room past it.
constexpr std::size_t kStraightBytes = std::size_t{64} << 10;
constexpr std::size_t kStraightSlack = std::size_t{4} << 10;
// Findings held are charged to the shared budget this much at a time.
constexpr std::size_t kChargeBytes = std::size_t{64} << 10;

std::uint32_t size32(std::string_view s) { return static_cast<std::uint32_t>(s.size()); }

}  // namespace

HeldReports::HeldReports(InOrder& order, std::uint64_t ticket, CheckOut& out, std::string_view name,
                         Told& told, std::size_t limit, HeldBudget& budget)
    : order_(order),
      ticket_(ticket),
      out_(out),
      name_(name),
      told_(told),
      limit_(limit),
      budget_(budget) {}

void HeldReports::put(const Report& r) {
  if (r.key == ReportKey::kInput && refused_ == 0) refused_ = r.line;
  if (r.key != ReportKey::kFinding) {
    hold(others_, r);  // few, and told after the findings, as the job ends
    return;
  }
  if (found_ != nullptr) {
    found_->store(true, std::memory_order_relaxed);
    found_ = nullptr;
  }
  if (!direct_ && (findings_.size() >= limit_ || budget_.spent())) order_.wait_first(ticket_);
  if (!direct_ && order_.first(ticket_)) {
    // The job's turn: what it holds goes out first, and its findings straight after.
    direct_ = true;
    straight_.resize(kStraightBytes + kStraightSlack);
    if (rendered_) {
      if (!told_.done && !misnumbered()) append_straight(findings_);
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
  if (findings_.size() - charged_ >= kChargeBytes) {
    budget_.take(findings_.size() - charged_);
    charged_ = findings_.size();
  }
}

// A finding held: rendered at once where the lines before are known, else its line and
// the size of its text, then the text.
void HeldReports::hold_finding(const Report& r) {
  // Room for what the job may hold before it waits, taken once: a held text that grew
  // by doubling could take twice as much.
  if (findings_.capacity() < limit_ + kHoldSlack) findings_.reserve(limit_ + kHoldSlack);
  if (rendered_) {
    render_finding(findings_, name_, r.line != 0 ? r.line + base_ : 0, r.text);
    return;
  }
  const FindingHead h{r.line, size32(r.text)};
  findings_.append(reinterpret_cast<const char*>(&h), sizeof h);
  findings_.append(r.text);
}

void HeldReports::render_findings(std::string& s) {
  for (std::size_t at = 0; at < findings_.size();) {
    FindingHead h;
    std::memcpy(&h, findings_.data() + at, sizeof h);
    at += sizeof h;
    merge(s, Report::at(ReportKey::kFinding, h.line, {findings_.data() + at, h.text}));
    at += h.text;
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
  if (misnumbered_ || told_.done || r.line <= resume_) return;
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

void HeldReports::append_straight(std::string_view text) {
  if (straight_used_ + text.size() > straight_.size()) {
    flush_straight();
    out_.write(text);
    return;
  }
  std::memcpy(straight_.data() + straight_used_, text.data(), text.size());
  straight_used_ += text.size();
}

// The findings held unrendered, written straight in the job's turn.
void HeldReports::held_straight() {
  for (std::size_t at = 0; at < findings_.size();) {
    FindingHead h;
    std::memcpy(&h, findings_.data() + at, sizeof h);
    at += sizeof h;
    write_straight(Report::at(ReportKey::kFinding, h.line, {findings_.data() + at, h.text}));
    at += h.text;
  }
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
  if (direct_) {
    flush_straight();
  } else if (rendered_) {
    if (!told_.done && !misnumbered()) t.out = std::move(findings_);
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
