// The columns of an 80-column record, in one place and with one base: each constant is
// the 0-based offset of a field's first column (column c of the layout is offset c - 1)
// or a field's width.
#pragma once

namespace sequr {

inline constexpr int kLineCols = 80;  // a full record
inline constexpr int kTextCols = 66;  // content, columns 1-66
inline constexpr int kKeyCols = 10;   // keyword, columns 1-10

inline constexpr int kN1Col = 11;  // N1 field, columns 12-22
inline constexpr int kN2Col = 22;  // N2 field, columns 23-33
inline constexpr int kNWidth = 11;

// Within N1 of an ENTRY or NOENTRY record: the accession number, columns 18-22; of a
// SUBENT or NOSUBENT record: the subentry number, columns 20-22.
inline constexpr int kEntryNumberCol = 17;
inline constexpr int kSubentNumberCol = 19;

// The identification the output file carries: accession number (columns 67-71),
// subentry number (72-74), sequence number (75-79), and the flag (column 80).
inline constexpr int kIdEntryCol = 66;
inline constexpr int kIdSubentCol = 71;
inline constexpr int kIdSeqCol = 74;
inline constexpr int kFlagCol = 79;
inline constexpr int kEntryWidth = 5;
inline constexpr int kSubentWidth = 3;
inline constexpr int kSeqWidth = 5;

}  // namespace sequr
