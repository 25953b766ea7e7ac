// The comparison of the records re-sequencing makes with the input's lines, and the
// accounts of the findings.
#include "check/compare.h"

#include <algorithm>
#include <array>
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
constexpr std::size_t kIdentArea = 6;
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

constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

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

bool same_bytes(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool no_change(const Area& a, std::string_view was, std::string_view now) {
  if (same_bytes(was, now)) return true;
  if (a.part == Part::kCount) return blank_made_zero(was, now);
  return a.part == Part::kIdent && is_blank(was);
}

// "columns 1-11" and such, as the areas' bounds are written once.
constexpr std::array<std::string_view, 8> kAreaNames = {
    "columns 1-11 \"",  "columns 12-22 \"", "columns 23-33 \"", "columns 34-44 \"",
    "columns 45-55 \"", "columns 56-66 \"", "columns 67-79 \"", "column 80 \"",
};

void add_part(std::string& s, std::size_t start, std::size_t area, std::string_view was,
              std::string_view now) {
  if (s.size() > start) s += "; ";
  s.append(kAreaNames[area]);
  append_shown(s, was);
  s.append("\" would be \"");
  append_shown(s, now);
  s += '"';
}

// Eight bytes at p, as one word.
std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The bits where a and b differ over their first n bytes (n a multiple of 8, or the
// last word read from n - 8 on): zero when they are the same. Words, not a call: every
// line of a file is compared so.
template <std::size_t N>
std::uint64_t differ(const char* a, const char* b) {
  static_assert(N >= 8);
  std::uint64_t d = 0;
  for (std::size_t i = 0; i + 8 <= N; i += 8) d |= word(a + i) ^ word(b + i);
  if constexpr (N % 8 != 0) d |= word(a + N - 8) ^ word(b + N - 8);
  return d;
}

// A pair with the same columns 1-66 and 80 whose input leaves columns 67-79 blank or
// holds the new ones: no finding, told without looking at each field (every line of a
// file in the published form, trimmed and without columns 67-79, that stays as it is).
bool same_line(const char* cols, const char* rec) {
  constexpr std::size_t kIdent = kEntryWidth + kSubentWidth + kSeqWidth;
  static_assert(kIdEntryCol + kIdent == kFlagCol);
  if ((differ<kTextCols>(cols, rec) | static_cast<unsigned char>(cols[kFlagCol] ^ rec[kFlagCol])) !=
      0) {
    return false;
  }
  return differ<kIdent>(cols + kIdEntryCol, kBlanks) == 0 ||
         differ<kIdent>(cols + kIdEntryCol, rec + kIdEntryCol) == 0;
}
}  // namespace

// Whether no byte of the 16 at p needs an escape: sixteen bytes a step.
bool plain16(const char* p) {
  using Bytes = signed char __attribute__((vector_size(16)));
  Bytes b;
  std::memcpy(&b, p, sizeof b);
  // Bytes of 0x80 and more are negative here: they stand as they are.
  const Bytes odd = (b >= 0 && b < 0x20) | (b == 0x7f) | (b == '"') | (b == '\\');
  std::uint64_t halves[2];
  std::memcpy(halves, &odd, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

void append_shown(std::string& s, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (text.size() <= 16) {
    char padded[16];
    std::memcpy(padded, kBlanks, sizeof padded);
    std::memcpy(padded, text.data(), text.size());
    if (plain16(padded)) {
      s.append(text);
      return;
    }
  }
  std::size_t run = 0;  // bytes from here on that stand as they are, appended at once
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') continue;
    s.append(text.substr(run, i - run));
    run = i + 1;
    if (c == '\t') {
      s += "\\t";
    } else if (c == '"' || c == '\\') {
      s.append(1, '\\').append(1, text[i]);
    } else {
      s.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    }
  }
  s.append(text.substr(run));
}

namespace {

// Whether no byte of columns 67-79 of the 80 at p needs an escape: the 16 columns 65-80
// taken at once, from within the 80, and the three that are not 67-79 passed over.
bool plain_ident(const char* p) {
  using Bytes = signed char __attribute__((vector_size(16)));
  constexpr int kFrom = kFlagCol + 1 - 16;
  static_assert(kIdEntryCol - kFrom == 2 && kIdEntryCol + 13 == kFlagCol);
  Bytes b;
  std::memcpy(&b, p + kFrom, sizeof b);
  const Bytes ident = {0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
  const Bytes odd = ((b >= 0 && b < 0x20) | (b == 0x7f) | (b == '"') | (b == '\\')) & ident;
  std::uint64_t halves[2];
  std::memcpy(halves, &odd, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// The account of a pair that differs in columns 67-79 alone, when neither side needs an
// escape there: its one part written at once (nearly every finding of a file whose
// sequence numbers are stale). False, with nothing appended, when a side needs one.
bool ident_account(std::string& s, const char* line, const char* record) {
  constexpr std::size_t kWidth = kEntryWidth + kSubentWidth + kSeqWidth;
  constexpr std::string_view kHead = "columns 67-79 \"";
  constexpr std::string_view kMiddle = "\" would be \"";
  const char* was = line + kIdEntryCol;
  const char* now = record + kIdEntryCol;
  if (!plain_ident(line) || !plain_ident(record)) return false;
  if (no_change(kAreas[kIdentArea], {was, kWidth}, {now, kWidth})) return true;
  char text[kHead.size() + kWidth + kMiddle.size() + kWidth + 1];
  char* p = text;
  p = std::copy(kHead.begin(), kHead.end(), p);
  p = std::copy(was, was + kWidth, p);
  p = std::copy(kMiddle.begin(), kMiddle.end(), p);
  p = std::copy(now, now + kWidth, p);
  *p = '"';
  s.append(text, sizeof text);
  return true;
}

}  // namespace

void account(std::string& s, const char* line, int len, const char* record) {
  const std::size_t start = s.size();
  // Nearly always only the identification differs (a record inserted above): the other
  // areas are then passed over with one comparison.
  const bool same_text = differ<kTextCols>(line, record) == 0 && line[kFlagCol] == record[kFlagCol];
  if (same_text && len <= kLineCols && ident_account(s, line, record)) return;
  for (std::size_t i = same_text ? kIdentArea : 0; i < kAreas.size(); ++i) {
    const Area& a = kAreas[i];
    const auto w = static_cast<std::size_t>(a.width);
    const std::string_view was(line + a.first, w);
    const std::string_view now(record + a.first, w);
    if (!no_change(a, was, now)) add_part(s, start, i, was, now);
  }
  if (len > kLineCols) {
    if (s.size() > start) s += "; ";
    s += "what follows column 80 would be dropped";
  }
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
  // The block's records are compared where they stand, but for its last, which is held:
  // the run's last record is compared at finish.
  const std::size_t whole = n / kRecordBytes;
  if (whole > 0) {
    if (holding_) compare(last_);
    for (std::size_t i = 0; i + 1 < whole; ++i) compare(data + i * kRecordBytes);
    std::memcpy(last_, data + (whole - 1) * kRecordBytes, kLineCols);
    holding_ = true;
    data += whole * kRecordBytes;
    n -= whole * kRecordBytes;
  }
  std::memcpy(carry_, data, n);
  carried_ = n;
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

void Comparison::fail(InFile::Result got) {
  failed_ = true;
  // A line that was read once and is not there at the second reading: the file changed.
  failure_ = got == InFile::kError ? lines_.failure() : Failure{{}, "read", platform::kChanged};
}

// The header record (subentry 0, sequence 0) is made, never read: no finding. Its
// keyword is that of the transmission record when the input has one (the transmission
// record is never a finding either); else the input begins with an entry. A transmission
// without entries gets its closing record alone (entry Z9999, subentry 0, sequence 0):
// it pairs with the closing record read, or, in a file that holds nothing but the
// transmission record, with that record.
void Comparison::first_record(const char* rec) {
  const bool made = std::memcmp(rec + kIdSubentCol, "  0    0", 8) == 0;
  const bool closing_alone = made && std::memcmp(rec + kIdEntryCol, "Z9999", kEntryWidth) == 0;
  const char* cols = nullptr;
  int len = 0;
  const InFile::Result got = lines_.get(next_, cols, len);
  if (got != InFile::kLine) {
    fail(got);
    return;
  }
  if (closing_alone) {
    if (lines_.seen() > 1) {
      ++next_;
    } else if (!slice_.ends_file) {
      // A first slice that holds the transmission record alone: the closing record is
      // made on the slice's end, not on the file's.
      closing_made(rec);
      return;
    }
    pair(rec);
    return;
  }
  if (!made) {
    pair(rec);
    return;
  }
  const auto key = tab2space(std::string_view(cols, kKeyCols));
  const bool entry_first = std::memcmp(key.data(), rec, kKeyCols) != 0;
  if (slice_.starts_file) entry_first_ = entry_first;
  if (!entry_first) ++next_;
}

void Comparison::pair(const char* rec) {
  const char* cols = nullptr;
  int len = 0;
  const InFile::Result got = lines_.get(next_, cols, len);
  if (got == InFile::kEnd) {
    closing_made(rec);
    return;
  }
  if (got == InFile::kError) {
    fail(got);
    return;
  }
  const std::uint64_t line = next_++;
  if (len <= kLineCols && same_line(cols, rec)) [[likely]]
    return;
  text_.clear();
  account(text_, cols, len, rec);
  if (text_.empty()) return;
  finding(line);
  if (pairs_ != nullptr) pairs_->pair(line, rec, true);
}

// The closing record the input lacks, made on its last record.
void Comparison::closing_made(const char* rec) {
  made_closing_ = true;
  entries_ = count_of(rec + kCountCol) - entries_before_;  // the slice's own entries
  if (entry_first_ || !slice_.ends_file) return;
  text_.assign("the closing record \"");
  append_shown(text_, std::string_view(rec, static_cast<std::size_t>(mylen({rec, kTextCols}))));
  text_.append("\" would follow");
  finding(next_ - 1);
  if (pairs_ != nullptr) pairs_->closing_added(rec);
}

void Comparison::finding(std::uint64_t line) {
  if (refused_ != 0 && line >= refused_) return;  // a refused input's findings stop before
  ++findings_;
  out_.put(Report::at(ReportKey::kFinding, line, text_));
}

void Comparison::finish(bool ended, std::int64_t entries_before, std::uint64_t refused) {
  refused_ = refused;
  if (holding_) {
    holding_ = false;
    if (ended && entries_before != 0) {
      entries_before_ = entries_before;
      put_int(last_ + kCountCol, kCountWidth, count_of(last_ + kCountCol) + entries_before);
    }
    compare(last_);
    // The closing record read: what follows it is left out.
    if (ended && !failed_ && !made_closing_ && pairs_ != nullptr) pairs_->closing_at(next_ - 1);
  }
  if (ended && !failed_ && lines_.after_closing() != 0) {
    text_.assign("what follows the closing record would be dropped");
    finding(lines_.after_closing());
  }
}

}  // namespace sequr
