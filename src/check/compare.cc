// The comparison of the records re-sequencing makes with the input's lines, and the
// accounts of the findings.
#include "check/compare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "output/writer.h"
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

// Eight bytes at p, as one word.
std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// The high bit of every byte of w below 0x20 or equal to 0x7f, '"' or '\\' set (and
// perhaps others where one is): zero exactly when none is. Bytes of 0x80 and more stand
// as they are and never count.
std::uint64_t odd_bytes(std::uint64_t w) {
  const auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
  return below | zero(w ^ (kOnes * 0x7f)) | zero(w ^ (kOnes * '"')) | zero(w ^ (kOnes * '\\'));
}

// Whether no byte of a text of at most 16 bytes needs an escape: two words read where
// they stand, which may overlap (every area of a finding is such a text).
bool plain_short(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 8) {
    std::uint64_t w = kOnes * ' ';
    std::memcpy(&w, text.data(), n);
    return odd_bytes(w) == 0;
  }
  return (odd_bytes(word(text.data())) | odd_bytes(word(text.data() + n - 8))) == 0;
}

// "columns 1-11" and such, as the areas' bounds are written once.
constexpr std::array<std::string_view, 8> kAreaNames = {
    "columns 1-11 \"",  "columns 12-22 \"", "columns 23-33 \"", "columns 34-44 \"",
    "columns 45-55 \"", "columns 56-66 \"", "columns 67-79 \"", "column 80 \"",
};

// The part of an account for one area where both texts stand as they are (nearly every
// finding): built in one piece and appended once.
void add_plain_part(std::string& s, std::size_t start, std::size_t area, std::string_view was,
                    std::string_view now) {
  constexpr std::string_view kWouldBe = "\" would be \"";
  char part[64];
  char* p = part;
  const auto put = [&p](std::string_view t) {
    std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  if (s.size() > start) put("; ");
  put(kAreaNames[area]);
  put(was);
  put(kWouldBe);
  put(now);
  *p++ = '"';
  s.append(part, static_cast<std::size_t>(p - part));
}

void add_part(std::string& s, std::size_t start, std::size_t area, std::string_view was,
              std::string_view now) {
  static_assert(kNWidth <= 16 && kEntryWidth + kSubentWidth + kSeqWidth <= 16);
  if (plain_short(was) && plain_short(now)) {
    add_plain_part(s, start, area, was, now);
    return;
  }
  if (s.size() > start) s += "; ";
  s.append(kAreaNames[area]);
  append_shown(s, was);
  s.append("\" would be \"");
  append_shown(s, now);
  s += '"';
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

// The 11 bytes of a field at a and b compared as two overlapping words: zero when the same.
std::uint64_t field_differs(const char* a, const char* b) {
  return (word(a) ^ word(b)) | (word(a + kNWidth - 8) ^ word(b + kNWidth - 8));
}

// A count field that stays, or that the input leaves blank and re-sequencing fills with 0.
bool count_stays(const char* was, const char* now) {
  static constexpr char kZero[kNWidth + 1] = "          0";
  return field_differs(was, now) == 0 ||
         (field_differs(was, kBlanks) == 0 && field_differs(now, kZero) == 0);
}

// A pair same_line does not pass that is still no finding, told without building its
// account (the keyword records of the published form, whose N2 field is left blank and
// made 0): the other fields and the flag the same, and columns 67-79 as same_line
// takes them.
bool still_same(const char* cols, const char* rec) {
  constexpr std::size_t kIdent = kEntryWidth + kSubentWidth + kSeqWidth;
  if (field_differs(cols, rec) != 0 || cols[kFlagCol] != rec[kFlagCol]) return false;
  if (differ<kTextCols - 3 * kNWidth>(cols + 3 * kNWidth, rec + 3 * kNWidth) != 0) return false;
  if (!count_stays(cols + kN1Col, rec + kN1Col) || !count_stays(cols + kN2Col, rec + kN2Col)) {
    return false;
  }
  return differ<kIdent>(cols + kIdEntryCol, kBlanks) == 0 ||
         differ<kIdent>(cols + kIdEntryCol, rec + kIdEntryCol) == 0;
}
}  // namespace

void append_shown(std::string& s, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (text.size() <= 16 && plain_short(text)) {
    s.append(text);
    return;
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
    for (std::size_t i = 0; i + 1 < whole;) {
      const char* rec = data + i * kRecordBytes;
      const std::size_t passed =
          rec[kLineCols] == kPassedMark ? passed_run(data, i, whole - 1) : std::size_t{0};
      if (passed > 0) {
        i += passed;
      } else {
        compare(rec);
        ++i;
      }
    }
    std::memcpy(last_, data + (whole - 1) * kRecordBytes, kRecordBytes);
    holding_ = true;
    data += whole * kRecordBytes;
    n -= whole * kRecordBytes;
  }
  std::memcpy(carry_, data, n);
  carried_ = n;
}

void Comparison::record(const char* rec) {
  if (holding_) compare(last_);
  std::memcpy(last_, rec, kRecordBytes);
  holding_ = true;
}

void Comparison::compare(const char* rec) {
  if (failed_) return;
  if (started_) {
    if (rec[kLineCols] == kPassedMark) {
      passed();
    } else {
      pair(rec);
    }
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
  if (len <= kLineCols && (same_line(cols, rec) || still_same(cols, rec))) [[likely]]
    return;
  text_.clear();
  account(text_, cols, len, rec);
  if (text_.empty()) return;
  finding(line);
  if (pairs_ != nullptr) pairs_->finding(line, cols, rec);
}

// A record that stands for its line as it is: no finding, and the line not looked at.
void Comparison::passed() { lines_.pass_to(next_++); }

// The records from the one at from on, before upto, that stand for their lines, passed
// at once: how many.
std::size_t Comparison::passed_run(const char* data, std::size_t from, std::size_t upto) {
  if (!started_ || failed_) return 0;
  std::size_t i = from;
  while (i < upto && data[i * kRecordBytes + kLineCols] == kPassedMark) ++i;
  if (i == from) return 0;
  next_ += i - from;
  lines_.pass_to(next_ - 1);
  return i - from;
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
