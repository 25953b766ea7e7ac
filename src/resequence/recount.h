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
// record as written, st.idents.seqnum is that of the last record written,
// st.cntrol.code the closing (or NO) code and, after a section, st.cntrol.n2 its N2.
// A section of more than 18 fields draws "  More than 18 data fields in subentry "
// and the subentry number (3 columns) on st.con_out. The input ending inside the
// section ends the run through contin; nothing parked is written then.
void docom(RunState& st, Record& rec);

// Whether columns 1-11 of a line read as a single-precision real with blanks ignored:
// an optional sign, digits with at most one point, an optional exponent (E, D or Q
// in either case and an optionally signed integer, or a sign and an integer), or INF
// or NAN; its magnitude within the largest single-precision real once rounded.
bool is_number_field(std::string_view field);

}  // namespace sequr
