// What contin (inlined from reader.h) calls for the lines that are not a section's text:
// the identification fields taken into cntrol and idents, and the record admitted or
// rejected, a rejected record named with its line; the end of the input; the long line's
// warning. check_rest looks past the closing record.
#include "input/reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "records/keywords.h"
#include "records/run_end.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr char kEmptyFile[] = " **** Empty file\n\n";
constexpr char kFormatErrorText[] = " **** Input file format error - execution terminated\n\n";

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

// The width columns of text from offset first on.
std::string_view cols(const char* text, int first, int width) {
  return std::string_view(text + first, static_cast<std::size_t>(width));
}

// Where the reader stands in the hierarchy, as the record being judged found it.
struct Place {
  std::array<char, kEntryWidth> entry;
  std::int32_t subent;
};

// What the hierarchy admits at an expected code, in the words of the diagnostics.
std::string_view admitted_words(int expected) {
  switch (expected) {
    case kTrans: return "TRANS, LIB, ARCHIVE, REQUEST, ENTRY or NOENTRY";
    case kEntry: return "ENTRY, NOENTRY or the closing record of the transmission";
    case kSubent: return "SUBENT, NOSUBENT or ENDENTRY";
    case kBib: return "BIB or NOBIB";
    case kCommon: return "COMMON or NOCOMMON";
    case kData: return "DATA or NODATA";
    case kEndTrans: return "the closing record of the transmission";
    case kEndEntry: return "ENDENTRY";
    case kEndSubent: return "ENDSUBENT";
    case kEndBib: return "ENDBIB";
    case kEndCommon: return "ENDCOMMON";
    case kEndData: return "ENDDATA";
    default: return "another record";
  }
}

// " (in entry A0579)" between the subentries of an entry, " (in subentry A0579002)"
// inside one; nothing at the transmission and entry levels.
std::string context(int expected, const Place& at) {
  if (expected >= kBib) return " (in subentry " + subentry_name(at.entry.data(), at.subent) + ")";
  if (expected == kSubent) return " (in entry " + std::string(at.entry.data(), kEntryWidth) + ")";
  return {};
}

// "a SUBENT record", "an ENDBIB record", or the words for a line without a keyword.
std::string found(int code, const char* text) {
  if (code == kNotKeyword) return "a record that is not a keyword record";
  const std::string_view key(text, static_cast<std::size_t>(mylen(cols(text, 0, kKeyCols))));
  std::string s = key[0] == 'A' || key[0] == 'E' ? "an " : "a ";
  s.append(key).append(" record");
  return s;
}

// The located diagnostic, then the console's format-error message, then the end.
[[noreturn]] void format_error(RunState& st, const std::string& message) {
  report_at(st, st.input.line(), message);
  st.con_out << kFormatErrorText;
  end_run(kFormatError);
}

void read_subentry(RunState& st, const char* text) {
  const std::string_view field = cols(text, kSubentNumberCol, kSubentWidth);
  if (read_int_field(field, st.idents.subent)) return;
  std::string message = "read subentry number: '";
  message.append(field).append("' in columns 20-22 is not a number");
  report_at(st, st.input.line(), message);
  end_run(kBadSubentry);
}

// Which count field of a BIB, COMMON or DATA record failed the field rule.
enum FieldFault { kFieldsOk, kBadN1, kBadN2 };

// Takes the fields the keyword carries.
FieldFault take_fields(RunState& st, int code, const char* text) {
  switch (code) {
    case kEntry:
    case kNoEntry:
      std::memcpy(st.idents.entry.data(), text + kEntryNumberCol, kEntryWidth);
      st.idents.subent = 0;
      return kFieldsOk;
    case kSubent:
    case kNoSubent: read_subentry(st, text); return kFieldsOk;
    case kBib:
    case kCommon:
    case kData:
      if (!read_int_field(cols(text, kN1Col, kNWidth), st.cntrol.n1)) return kBadN1;
      if (!read_int_field(cols(text, kN2Col, kNWidth), st.cntrol.n2)) return kBadN2;
      return kFieldsOk;
    default: return kFieldsOk;
  }
}

// A record that ends the run: not admitted where it stands, or a count field that fails.
[[noreturn]] void reject(RunState& st, int expected, int code, const char* text, FieldFault fault,
                         const Place& at) {
  std::string message;
  if (!admitted(expected, code)) {
    message = found(code, text);
    message.append(" where ").append(admitted_words(expected)).append(" was expected");
    // Subentry 001 holds the entry's common information and has no DATA section.
    if (expected == kEndSubent && (code == kData || code == kNoData) && at.subent == 1) {
      message.append(": subentry 001 has no DATA section");
    }
  } else {
    const bool n1 = fault == kBadN1;
    message = n1 ? "N1 field of " : "N2 field of ";
    message.append(found(code, text)).append(n1 ? ", columns 12-22: '" : ", columns 23-33: '");
    message.append(text + (n1 ? kN1Col : kN2Col), kNWidth).append("' is not a 32-bit integer");
  }
  format_error(st, message + context(expected, at));
}

int input_ended(RunState& st, int expected) {
  if (expected == kTrans) {
    st.con_out << kEmptyFile;
    return kInputEnded;
  }
  if (expected == kEntry) return kInputEnded;
  const Place at{st.idents.entry, st.idents.subent};
  std::string message = "end of input where ";
  message.append(admitted_words(expected)).append(" was expected");
  format_error(st, message + context(expected, at));
}

}  // namespace

int contin_no_line(RunState& st, int expected, InFile::Result got) {
  if (got == InFile::kEnd) return input_ended(st, expected);
  fail(st, st.input.failure());
}

int contin_keyword(RunState& st, int expected, int code, const Record& rec) {
  const Place was{st.idents.entry, st.idents.subent};  // before ENTRY or SUBENT changes it
  const FieldFault fault = take_fields(st, code, rec.text);
  if (fault == kFieldsOk && admitted(expected, code)) return kRecordRead;
  if (expected >= kEndBib) return kRecordRead;
  reject(st, expected, code, rec.text, fault, was);
}

void contin_long_line(RunState& st) {
  if (st.notes.long_line_told) return;
  st.notes.long_line_told = true;
  report_at(st, st.input.line(), {}, ReportKey::kLongLine);
}

void expanded_record(const char* line, Record& rec) {
  if (std::memchr(line, '\t', kTextCols) != nullptr) {
    const auto expanded = tab2space(std::string_view(line, kTextCols));
    std::memcpy(rec.text, expanded.data(), kTextCols);
  } else {
    std::memcpy(rec.text, line, kTextCols);
  }
  rec.flag = line[kFlagCol];
}

void check_rest(RunState& st, std::uint64_t closing_line) {
  bool text = false;
  for (;;) {
    if (st.input.next_holds_text(text) != InFile::kLine) return;
    if (text) break;
  }
  if (st.tap != nullptr) st.tap->after_closing(st.input.line());
  report_at(st, Report::at(ReportKey::kAfterClosing, st.input.line(), {}, closing_line));
}

bool read_int_field(std::string_view field, std::int32_t& value) {
  // The form nearly every count field has first: blanks, then at most nine digits that
  // end the field.
  std::size_t first = 0;
  while (first < field.size() && field[first] == ' ') ++first;
  if (first < field.size() && field.size() - first <= 9) {
    std::int32_t v = 0;
    std::size_t j = first;
    for (; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j)
      v = v * 10 + (field[j] - '0');
    if (j == field.size()) {
      value = v;
      return true;
    }
  }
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
