// contin: reads one input line per call into a record, classifies its keyword, takes
// the identification fields into cntrol and idents, and admits or rejects the record.
#include "input/reader.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "records/keywords.h"
#include "records/run_end.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr char kEmptyFile[] = " **** Empty file\n\n";
constexpr char kFormatErrorText[] = " **** Input file format error - execution terminated\n\n";

constexpr int kFlagCol = 80;
constexpr int kEntryCol = 18;   // entry number, columns 18-22
constexpr int kEntryWidth = 5;
constexpr int kSubentCol = 20;  // subentry number, columns 20-22
constexpr int kSubentWidth = 3;

// The words of the keyword table. They only build the filter below; the table of
// records/keywords.cc alone decides a record's code, and the reader's tests check
// that every keyword of that table gets through the filter.
constexpr std::string_view kWords[] = {
    "TRANS",    "LIB",       "ARCHIVE", "REQUEST",   "ENTRY",    "SUBENT",
    "BIB",      "COMMON",    "DATA",    "ENDTRANS",  "ENDLIB",   "ENDARCHIVE",
    "ENDREQUEST", "ENDENTRY", "ENDSUBENT", "ENDBIB", "ENDCOMMON", "ENDDATA",
    "NOENTRY",  "NOSUBENT",  "NOBIB",   "NOCOMMON",  "NODATA"};

// For each byte, the set of word lengths (bit L for length L) of the keywords that
// begin with it. A line whose columns 1-10 are not such a word followed by blanks
// cannot be in the table, so most lines never reach the full search.
constexpr std::array<unsigned, 256> word_lengths() {
  std::array<unsigned, 256> lengths{};
  for (std::string_view w : kWords) lengths[static_cast<unsigned char>(w[0])] |= 1u << w.size();
  return lengths;
}
constexpr std::array<unsigned, 256> kWordLengths = word_lengths();

int classify(const RunState& st, const char* text) {
  const unsigned lengths = kWordLengths[static_cast<unsigned char>(text[0])];
  if (lengths == 0) return kNotKeyword;
  const void* blank = std::memchr(text, ' ', kKeyCols);
  const int word = blank ? static_cast<int>(static_cast<const char*>(blank) - text) : kKeyCols;
  if ((lengths & (1u << word)) == 0) return kNotKeyword;
  const int i = lookup(std::string_view(text, kKeyCols), st.sysid.keywords[0].data(), kKeyCols,
                       st.sysid.nkeys);
  return i == 0 ? kNotKeyword : st.sysid.codes[static_cast<std::size_t>(i - 1)];
}

// Whether a record of code is admitted where the caller expects code expected.
bool admitted(int expected, int code) {
  if (expected >= kEndBib) return true;  // section text: whatever the line holds
  if (code == expected) return true;
  switch (expected) {
    case kTrans: return code == kEntry || code == kNoEntry;
    case kEntry: return code == kNoEntry || code == kEndTrans;
    case kSubent: return code == kNoSubent || code == kEndEntry;
    case kBib:
    case kCommon:
    case kData: return code == expected + kNoOffset;
    default: return false;
  }
}

std::string_view cols(const char* text, int first, int width) {
  return std::string_view(text + first - 1, static_cast<std::size_t>(width));
}

[[noreturn]] void format_error(RunState& st) {
  st.con_out << kFormatErrorText;
  end_run(st, kFormatError);
}

void read_subentry(RunState& st, const char* text) {
  const std::string_view field = cols(text, kSubentCol, kSubentWidth);
  if (read_int_field(field, st.idents.subent)) return;
  // "'" + 3 columns + the rest, built in a fixed buffer.
  constexpr char kTail[] = "' in columns 20-22 is not a number";
  char reason[1 + kSubentWidth + sizeof kTail];
  reason[0] = '\'';
  std::memcpy(reason + 1, field.data(), field.size());
  std::memcpy(reason + 1 + field.size(), kTail, sizeof kTail - 1);
  fail(st, st.input.path(), "read subentry number", 0, kBadSubentry,
       std::string_view(reason, sizeof reason - 1));
}

// Takes the fields the keyword carries. False when an N1 or N2 field fails.
bool take_fields(RunState& st, int code, const char* text) {
  switch (code) {
    case kEntry:
    case kNoEntry:
      std::memcpy(st.idents.entry.data(), text + kEntryCol - 1, kEntryWidth);
      st.idents.subent = 0;
      return true;
    case kSubent:
    case kNoSubent:
      read_subentry(st, text);
      return true;
    case kBib:
    case kCommon:
    case kData:
      return read_int_field(std::string_view(text + kN1Col, kNWidth), st.cntrol.n1) &&
             read_int_field(std::string_view(text + kN2Col, kNWidth), st.cntrol.n2);
    default:
      return true;
  }
}

int input_ended(RunState& st, int expected) {
  if (expected == kTrans) {
    st.con_out << kEmptyFile;
    return kInputEnded;
  }
  if (expected == kEntry) return kInputEnded;
  format_error(st);
}

}  // namespace

int contin(RunState& st, int expected, Record& rec) {
  check_stop(st);  // a signal that asks the run to stop ends it between records
  char line[InFile::kKeep];
  int len = 0;
  switch (st.input.next_line(line, len)) {
    case InFile::kLine:
      break;
    case InFile::kEnd:
      return input_ended(st, expected);
    case InFile::kError:
      fail(st, st.input.path(), "read", errno);
  }

  // Most lines hold no tab; the expansion is only run on those that do.
  if (std::memchr(line, '\t', kTextCols) != nullptr) {
    const auto expanded = tab2space(std::string_view(line, kTextCols));
    std::memcpy(rec.text, expanded.data(), kTextCols);
  } else {
    std::memcpy(rec.text, line, kTextCols);
  }
  rec.flag = line[kFlagCol - 1];

  const int code = classify(st, rec.text);
  st.cntrol.code = code;
  if (take_fields(st, code, rec.text) && admitted(expected, code)) return kRecordRead;
  if (expected >= kEndBib) return kRecordRead;
  format_error(st);
}

bool read_int_field(std::string_view field, std::int32_t& value) {
  constexpr std::int64_t kMaxMagnitude = std::int64_t{1} << 31;  // of the most negative
  std::size_t i = 0;
  bool negative = false;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c >= '1' && c <= '9') break;
    if (c == '-') {
      negative = true;
    } else if (c != ' ' && c != '0' && c != '+') {
      return false;
    }
  }
  std::int64_t magnitude = 0;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kMaxMagnitude) return false;
  }
  if (!negative && magnitude == kMaxMagnitude) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace sequr
