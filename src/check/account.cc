// The accounts of the findings: what would change in a pair of an input line and the
// record re-sequencing makes of it.
#include <array>
#include <cstring>
#include <string>

#include "check/compare.h"
#include "check/pair_words.h"
#include "records/text.h"

namespace sequr {
namespace {

using pair_words::kBlanks;
using pair_words::kIdentCols;
using pair_words::same_text;
using pair_words::word;

constexpr std::string_view kIdentHead = "columns 67-79 \"";
constexpr std::string_view kIdentMiddle = "\" would be \"";
static_assert(kIdentWidth == kIdentCols && kIdentWasAt == kIdentHead.size() &&
              kIdentNowAt == kIdentWasAt + kIdentWidth + kIdentMiddle.size() &&
              kIdentText == kIdentNowAt + kIdentWidth + 1);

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

// A count field the input leaves blank and re-sequencing fills with 0.
bool blank_made_zero(std::string_view was, std::string_view now) {
  return is_blank(was) && now.back() == '0' && is_blank(now.substr(0, now.size() - 1));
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

// The 16 columns 65-80 taken at once, from within the 80, and the three that are not
// 67-79 passed over.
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

void put_ident_text(char* text, const char* line, const char* record) {
  std::memcpy(text, kIdentHead.data(), kIdentHead.size());
  std::memcpy(text + kIdentHead.size(), line + kIdEntryCol, kIdentCols);
  char* middle = text + kIdentHead.size() + kIdentCols;
  std::memcpy(middle, kIdentMiddle.data(), kIdentMiddle.size());
  std::memcpy(middle + kIdentMiddle.size(), record + kIdEntryCol, kIdentCols);
  text[kIdentText - 1] = '"';
}

namespace {

// The account of a pair that differs in columns 67-79 alone, when neither side needs an
// escape there: its one part written at once (nearly every finding of a file whose
// sequence numbers are stale). False, with nothing appended, when a side needs one.
bool ident_account(std::string& s, const char* line, const char* record) {
  if (!plain_ident(line) || !plain_ident(record)) return false;
  if (no_change(kAreas[kIdentArea], {line + kIdEntryCol, kIdentCols},
                {record + kIdEntryCol, kIdentCols})) {
    return true;
  }
  char text[kIdentText];
  put_ident_text(text, line, record);
  s.append(text, sizeof text);
  return true;
}

}  // namespace

void account(std::string& s, const char* line, int len, const char* record) {
  const std::size_t start = s.size();
  // Nearly always only the identification differs (a record inserted above): the other
  // areas are then passed over with one comparison.
  const bool same = same_text(line, record);
  if (same && len <= kLineCols && ident_account(s, line, record)) return;
  for (std::size_t i = same ? kIdentArea : 0; i < kAreas.size(); ++i) {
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

}  // namespace sequr
