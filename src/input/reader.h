// contin, the only routine that reads the input file: one record per call, tabs
// expanded, keyword classified, identification fields taken into the shared records,
// and the record admitted or rejected against the keyword code the caller expects.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/record.h"
#include "records/run_state.h"

namespace sequr {

enum ContinStatus : int { kRecordRead = 0, kInputEnded = 1 };

// Reads the next line of st.input into rec (columns 1-66 after tab expansion, column
// 80 as flag). Sets st.cntrol.code for every line read; ENTRY/NOENTRY set
// st.idents.entry and subent = 0; SUBENT/NOSUBENT set st.idents.subent; BIB, COMMON
// and DATA set st.cntrol.n1 and n2.
// Returns kRecordRead for an admitted record, kInputEnded at the end of the input
// when expected is 1 (after the empty-file message) or 2. Ends the run otherwise:
// format-error message and status kFormatError; malformed subentry number: diagnostic
// and status kBadSubentry; read failure: diagnostic and status kSystemError; a signal
// that asks the run to stop (come before the call, or cutting short a read): status
// kSignalled plus the signal.
int contin(RunState& st, int expected, Record& rec);

// The field rule for decimal integers. Strict form: false when the field holds any
// other character or the value leaves the signed 32-bit range.
bool read_int_field(std::string_view field, std::int32_t& value);

}  // namespace sequr
