// contin, the only routine that reads the input file: one record per call, tabs
// expanded, keyword classified, identification fields taken into the shared records,
// and the record admitted or rejected against the keyword code the caller expects.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/classify.h"
#include "records/record.h"
#include "records/run_end.h"
#include "records/run_state.h"
#include "records/text.h"

namespace sequr {

enum ContinStatus : int { kRecordRead = 0, kInputEnded = 1 };

// Reads the next line of st.input into rec (columns 1-66 after tab expansion, column
// 80 as flag). Sets st.cntrol.code for every line read; ENTRY/NOENTRY set
// st.idents.entry and subent = 0; SUBENT/NOSUBENT set st.idents.subent; BIB, COMMON
// and DATA set st.cntrol.n1 and n2.
// Returns kRecordRead for an admitted record, kInputEnded at the end of the input
// when expected is 1 (after the empty-file message) or 2. Ends the run otherwise:
// a located diagnostic ("sequr: FILE:LINE: ...", naming what was found and what the
// hierarchy admits there), the format-error message and status kFormatError; malformed
// subentry number: located diagnostic and status kBadSubentry; read failure: diagnostic
// and status kSystemError; a signal that asks the run to stop (come before the call,
// cutting short a read, or met between the blocks of a long line): status kSignalled
// plus the signal. The first line longer than
// 80 characters of the run draws a located warning (st.notes.long_line_told).
//
// Always inlined: it runs once per line in the loops of a section's lines, which keep
// what it needs at hand; what only some lines take is a call of its own.
[[gnu::always_inline]] inline int contin(RunState& st, int expected, Record& rec);

// The record of a line that InFile saw a tab in, as line_record makes it: a call of its
// own, so that its room for the expanded line does not weigh on the callers' every line.
[[gnu::noinline]] void expanded_record(const char* line, Record& rec);

// The record of an input line as contin makes it: columns 1-66 of the line's kept
// columns, tabs expanded when has_tab tells the line holds one, and column 80 as flag.
// Defined here, and always inlined, because it runs once per record both in contin and
// in the check.
[[gnu::always_inline]] inline void line_record(const char* line, bool has_tab, Record& rec) {
  // Most lines hold no tab; the expansion is only run on those that do.
  if (has_tab) [[unlikely]] {
    expanded_record(line, rec);
    return;
  }
  std::memcpy(rec.text, line, kTextCols);
  rec.flag = line[kFlagCol];
}

// contin's calls: the end of the input or a failure to read it (kEnd or kError in got);
// a keyword record, or a line where the caller expects one, its fields taken and the
// record admitted or rejected; the warning of the run's first line longer than kept.
[[gnu::noinline]] int contin_no_line(RunState& st, int expected, InFile::Result got);
[[gnu::noinline]] int contin_keyword(RunState& st, int expected, int code, const Record& rec);
[[gnu::noinline]] void contin_long_line(RunState& st);

inline int contin(RunState& st, int expected, Record& rec) {
  check_stop();                // a signal that asks the run to stop ends it between records
  const char* line = nullptr;  // the line's columns, where the input file holds them
  int len = 0;
  const InFile::Result got = st.input.next_view(line, len);
  if (got != InFile::kLine) [[unlikely]]
    return contin_no_line(st, expected, got);
  const bool tab = st.input.line_has_tab();
  if (st.tap != nullptr) st.tap->take(line, len, tab);
  if (len > InFile::kKeep) [[unlikely]]
    contin_long_line(st);
  line_record(line, tab, rec);

  const int code = classify(rec.text);
  st.cntrol.code = code;
  // Nearly every line: the text of a section, which takes no field.
  if (code == kNotKeyword && expected >= kEndBib) [[likely]]
    return kRecordRead;
  return contin_keyword(st, expected, code, rec);
}

// Reads what follows the transmission's closing record (read at line closing_line): the
// first line holding anything but blanks and tabs, anywhere in it, draws a
// located warning that it is not in the output, and nothing more is read. Never ends
// the run; a read failure only ends the search.
void check_rest(RunState& st, std::uint64_t closing_line);

// The field rule for decimal integers. Strict form: false when the field holds any
// other character or the value leaves the signed 32-bit range.
bool read_int_field(std::string_view field, std::int32_t& value);

}  // namespace sequr
