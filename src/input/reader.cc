// contin: reads one record, expands its tabs, classifies its keyword, takes the
// identification fields it carries and admits or rejects it against the keyword code
// the caller expects. The only place where the structure of the input is judged.
#include "input/reader.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "records/run_end.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr std::string_view kEmptyFile = " **** Empty file\n\n";
constexpr std::string_view kFormatErrorText =
    " **** Input file format error - execution terminated\n\n";

[[noreturn]] void format_error(RunState& st) {
  st.con_out << kFormatErrorText;
  end_run(st, kFormatError);
}

enum class Field { kOk, kBadCharacter, kOutOfRange };

// The field rule: blanks, zeros and signs skipped up to the first digit 1-9 (a minus
// among them makes the value negative), then digits taken and blanks skipped.
Field scan_int(std::string_view field, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c == '-') {
      negative = true;
    } else if (c != ' ' && c != '0' && c != '+') {
      break;
    }
  }
  std::int64_t magnitude = 0;
  bool too_big = false;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return Field::kBadCharacter;
    if (!too_big) {
      magnitude = magnitude * 10 + (c - '0');
      too_big = magnitude > std::int64_t{1} << 31;
    }
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (too_big || v > INT32_MAX || v < INT32_MIN) return Field::kOutOfRange;
  value = static_cast<std::int32_t>(v);
  return Field::kOk;
}

// Only these letters begin a keyword of the table: other records skip the search.
bool may_be_keyword(char c) {
  switch (c) {
    case 'T': case 'L': case 'A': case 'R': case 'E':
    case 'S': case 'B': case 'C': case 'D': case 'N':
      return true;
    default:
      return false;
  }
}

int classify(const RunState& st, const char* text) {
  if (!may_be_keyword(text[0])) return kNotKeyword;
  int i = lookup(std::string_view(text, kKeyCols), st.sysid.keywords[0].data(), kKeyCols,
                 st.sysid.nkeys);
  return i == 0 ? kNotKeyword : st.sysid.codes[static_cast<std::size_t>(i - 1)];
}

// Columns 20-22 of a SUBENT or NOSUBENT record; a malformed number ends the run.
std::int32_t subentry_number(RunState& st, const char* text) {
  std::int32_t n = 0;
  std::string_view cols(text + 19, 3);
  if (scan_int(cols, n) != Field::kOk) {
    std::string why = "\"" + std::string(cols) + "\" in columns 20-22 is not a subentry number";
    fail(st, st.input.path(), "read subentry number", 0, kBadSubentry, why);
  }
  return n;
}

bool admitted(int expected, int code) {
  switch (expected) {
    case kTrans: return code == kTrans || code == kEntry || code == kNoEntry;
    case kEntry: return code == kEntry || code == kNoEntry || code == kEndTrans;
    case kSubent: return code == kSubent || code == kNoSubent || code == kEndEntry;
    case kBib: case kCommon: case kData: return code == expected || code == expected + kNoOffset;
    default: return expected >= kEndBib || code == expected;
  }
}

}  // namespace

bool read_int_field(std::string_view field, std::int32_t& value) {
  return scan_int(field, value) == Field::kOk;
}

int contin(RunState& st, int expected, Record& rec) {
  char line[InFile::kKeep];
  int len = 0;
  switch (st.input.next_line(line, len)) {
    case InFile::kError:
      fail(st, st.input.path(), "read", errno);
    case InFile::kEnd:
      if (expected == kTrans) {
        st.con_out << kEmptyFile;
        return kInputEnded;
      }
      if (expected == kEntry) return kInputEnded;
      format_error(st);
    case InFile::kLine:
      break;
  }

  if (std::memchr(line, '\t', kTextCols) != nullptr) {
    std::array<char, kTabCols> wide = tab2space(std::string_view(line, kTextCols));
    std::memcpy(rec.text, wide.data(), kTextCols);
  } else {
    std::memcpy(rec.text, line, kTextCols);
  }
  rec.flag = line[kLineCols - 1];

  const int code = classify(st, rec.text);
  st.cntrol.code = code;
  bool fields_ok = true;
  switch (code) {
    case kEntry:
    case kNoEntry:
      std::memcpy(st.idents.entry.data(), rec.text + 17, 5);
      st.idents.subent = 0;
      break;
    case kSubent:
    case kNoSubent:
      st.idents.subent = subentry_number(st, rec.text);
      break;
    case kBib:
    case kCommon:
    case kData:
      fields_ok = read_int_field(std::string_view(rec.text + kN1Col, kNWidth), st.cntrol.n1) &&
                  read_int_field(std::string_view(rec.text + kN2Col, kNWidth), st.cntrol.n2);
      break;
    default:
      break;
  }

  if (fields_ok && admitted(expected, code)) return kRecordRead;
  if (expected >= kEndBib) return kRecordRead;  // section text, whatever it holds
  format_error(st);
}

}  // namespace sequr
