// The three section kinds of a subentry side by side: the BIB section, and the COMMON
// and DATA sections (docom). Each is parked in the scratch store while its counts are
// made, so that its section record can be written first carrying them; each record goes
// out as the subentry's next record. Also the driver's count fields.
#pragma once

#include <cstdint>

#include "records/columns.h"
#include "records/record.h"
#include "records/run_state.h"

namespace sequr {

// The driver's count fields: the last kCountWidth columns of N1 (columns 15-22) or of N2
// (columns 26-33), the columns before them kept. A value too wide fills them with '*'.
inline constexpr int kCountWidth = 8;
inline constexpr int kN1CountCol = kN1Col + kNWidth - kCountWidth;
inline constexpr int kN2CountCol = kN2Col + kNWidth - kCountWidth;
void put_n1_count(char* text, std::int64_t value);
void put_n2_count(char* text, std::int64_t value);
// N2 of a closing record: "     0" in the last six columns of N2 (columns 28-33), the
// columns before them kept.
inline constexpr int kN2ZeroCol = kN2Col + kNWidth - 6;
void put_n2_zero(char* text);

// Writes rec as the record in hand of the subentry: the sequence number of idents as it
// stands.
void write_record(RunState& st, const Record& rec);

// Writes rec as the subentry's next record: the sequence number one more (computed wide,
// so that no count overflows; the 32-bit field takes it modulo 2^32).
void write_next(RunState& st, const Record& rec);

// rec holds the BIB or NOBIB record just read (st.cntrol.code its code). A BIB section
// is read to its ENDBIB record and written with the number of keywords (records with
// anything in columns 1-10) and of records in N1 and N2 of its BIB record; the ENDBIB
// (or NOBIB) record gets the number of records in N1 and 0 in N2. On return rec holds
// that record as written and st.idents.seqnum is its sequence number.
void bib_section(RunState& st, Record& rec);

// rec holds the COMMON, DATA, NOCOMMON or NODATA record just read (st.cntrol.code is
// its code). On return the whole section is written, rec holds the closing (or NO)
// record as written, st.idents.seqnum is that of the last record written,
// st.cntrol.code the closing (or NO) code and, after a section, st.cntrol.n2 its N2.
// A section of more than 18 fields draws "  More than 18 data fields in subentry "
// and the subentry number (3 columns) on st.con_out. The input ending inside the
// section ends the run through contin; nothing parked is written then.
void docom(RunState& st, Record& rec);

}  // namespace sequr
