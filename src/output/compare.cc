// The comparison of the records re-sequencing makes with the input's lines, and the
// accounts of the findings.
#include "output/compare.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "records/fields.h"
#include "records/text.h"

namespace sequr {
namespace {

// The parts of a record a finding names: the six 11-column fields of columns 1-66, the
// identification (columns 67-79) and the flag (column 80).
enum class Part { kField, kCount, kIdent, kFlag };
struct Area {
  int first;  // 0-based
  int width;
  Part part;
};
constexpr std::array<Area, 8> kAreas = {{
    {0, kNWidth, Part::kField},
    {kN1Col, kNWidth, Part::kCount},
    {kN2Col, kNWidth, Part::kCount},
    {3 * kNWidth, kNWidth, Part::kField},
    {4 * kNWidth, kNWidth, Part::kField},
    {5 * kNWidth, kNWidth, Part::kField},
    {kIdEntryCol, kEntryWidth + kSubentWidth + kSeqWidth, Part::kIdent},
    {kFlagCol, 1, Part::kFlag},
}};

// A count field the input leaves blank and re-sequencing fills with 0.
bool blank_made_zero(std::string_view was, std::string_view now) {
  return is_blank(was) && now.back() == '0' && is_blank(now.substr(0, now.size() - 1));
}

// The count of entries a closing record carries in its N1 field: its last 8 columns
// (columns 15-22), the columns before them kept from the input.
constexpr int kCountWidth = 8;
constexpr int kCountCol = kN1Col + kNWidth - kCountWidth;
std::int64_t count_of(const char* field) {
  std::int64_t n = 0;
  for (int i = 0; i < kCountWidth; ++i) {
    if (field[i] >= '0' && field[i] <= '9') n = n * 10 + (field[i] - '0');
  }
  return n;
}

bool no_change(const Area& a, std::string_view was, std::string_view now) {
  if (was == now) return true;
  if (a.part == Part::kCount) return blank_made_zero(was, now);
  return a.part == Part::kIdent && is_blank(was);
}

void add_part(std::string& s, const Area& a, std::string_view was, std::string_view now) {
  if (!s.empty()) s += "; ";
  s += a.width == 1 ? "column " : "columns ";
  s += std::to_string(a.first + 1);
  if (a.width > 1) s.append("-").append(std::to_string(a.first + a.width));
  s.append(" \"").append(shown_text(was)).append("\" would be \"");
  s.append(shown_text(now)).append("\"");
}

}  // namespace

std::string shown_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      s += "\\t";
    } else if (c == '"' || c == '\\') {
      s.append(1, '\\').append(1, ch);
    } else if (c < 0x20 || c == 0x7f) {
      s.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    } else {
      s += ch;
    }
  }
  return s;
}

std::string account(const char* line, int len, const char* record) {
  std::string s;
  for (const Area& a : kAreas) {
    const auto w = static_cast<std::size_t>(a.width);
    const std::string_view was(line + a.first, w);
    const std::string_view now(record + a.first, w);
    if (!no_change(a, was, now)) add_part(s, a, was, now);
  }
  if (len > kLineCols) {
    if (!s.empty()) s += "; ";
    s += "what follows column 80 would be dropped";
  }
  return s;
}

void Comparison::take(const char* data, std::size_t n) {
  if (carried_ > 0) {
    const std::size_t k = std::min(n, kRecordBytes - carried_);
    std::memcpy(carry_ + carried_, data, k);
    carried_ += k;
    data += k;
    n -= k;
    if (carried_ < kRecordBytes) return;
    record(carry_);
    carried_ = 0;
  }
  for (; n >= kRecordBytes; data += kRecordBytes, n -= kRecordBytes) record(data);
  std::memcpy(carry_, data, n);
  carried_ = n;
  if (text_.size() >= kDrainBytes) out_.drain(text_);
}

void Comparison::record(const char* rec) {
  if (holding_) compare(last_);
  std::memcpy(last_, rec, kLineCols);
  holding_ = true;
}

void Comparison::compare(const char* rec) {
  if (failed_) return;
  if (started_) {
    pair(rec);
    return;
  }
  started_ = true;
  first_record(rec);
}

// The header record (subentry 0, sequence 0) is made, never read: no finding. Its
// keyword is that of the transmission record when the input has one (the transmission
// record is never a finding either); else the input begins with an entry.
void Comparison::first_record(const char* rec) {
  const bool header = std::memcmp(rec + kIdSubentCol, "  0    0", 8) == 0;
  const char* cols = nullptr;
  int len = 0;
  const InFile::Result got = lines_.get(next_, cols, len);
  if (got != InFile::kLine) {
    failed_ = true;
    read_error_ = got == InFile::kError ? errno : EIO;  // no first line: the file changed
    return;
  }
  const auto key = tab2space(std::string_view(cols, kKeyCols));
  const bool entry_first = header && std::memcmp(key.data(), rec, kKeyCols) != 0;
  if (slice_.starts_file) entry_first_ = entry_first;
  if (!entry_first) ++next_;
  if (!header) pair(rec);
}

void Comparison::pair(const char* rec) {
  const char* cols = nullptr;
  int len = 0;
  switch (lines_.get(next_, cols, len)) {
    case InFile::kLine: break;
    case InFile::kEnd: {
      // The closing record the input lacks, made on its last record.
      made_closing_ = true;
      entries_ = count_of(rec + kCountCol);
      if (entry_first_ || !slice_.ends_file) return;
      const std::string_view text(rec, static_cast<std::size_t>(mylen({rec, kTextCols})));
      finding(next_ - 1, "the closing record \"" + shown_text(text) + "\" would follow");
      return;
    }
    case InFile::kError:
      failed_ = true;
      read_error_ = errno;
      return;
  }
  const std::uint64_t line = next_++;
  if (len <= kLineCols && std::memcmp(cols, rec, kLineCols) == 0) return;
  const std::string what = account(cols, len, rec);
  if (!what.empty()) finding(line, what);
}

void Comparison::finding(std::uint64_t line, std::string_view what) {
  ++findings_;
  text_.append(name_).append(1, ':').append(std::to_string(line)).append(": ");
  text_.append(what).append(1, '\n');
}

void Comparison::finish(bool ended, std::int64_t entries_before) {
  if (holding_) {
    holding_ = false;
    if (ended && entries_before != 0) {
      put_int(last_ + kCountCol, kCountWidth, count_of(last_ + kCountCol) + entries_before);
    }
    compare(last_);
  }
  if (ended && !failed_ && lines_.after_closing() != 0) {
    finding(lines_.after_closing(), "what follows the closing record would be dropped");
  }
  flush();
}

}  // namespace sequr
