// docom, the COMMON/DATA section recount: reads a section to its closing record
// through the scratch store, counts its fields and lines, and writes it with
// recounted N1 and N2, consecutive sequence numbers and a counted closing record.
#pragma once

#include <string_view>

#include "records/record.h"
#include "records/run_state.h"

namespace sequr {

// rec holds the COMMON, DATA, NOCOMMON or NODATA record just read (st.cntrol.code is
// its code). On return the whole section is written, rec holds the closing (or NO)
// record as written, st.idents.seqnum is that of the last record written.
void docom(RunState& st, Record& rec);

// Whether columns 1-11 of a line read as a single-precision real with blanks ignored.
bool is_number_field(std::string_view field);

}  // namespace sequr
