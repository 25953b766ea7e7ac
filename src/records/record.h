// An EXFOR record as it travels between the routines: content columns 1-66 and the
// column-80 flag. Columns 67-79 exist only in the output file, built by the writer.
#pragma once

namespace sequr {

inline constexpr int kTextCols = 66;   // content columns 1-66
inline constexpr int kLineCols = 80;   // a full record
inline constexpr int kKeyCols = 10;    // keyword, columns 1-10

// Fields of the content text, as 0-based offsets and widths.
inline constexpr int kN1Col = 11;      // N1 field, columns 12-22
inline constexpr int kN2Col = 22;      // N2 field, columns 23-33
inline constexpr int kNWidth = 11;

struct Record {
  char text[kTextCols];  // columns 1-66, blank-padded
  char flag = ' ';       // column 80
};

// Column c (1-based) of a content text.
inline char& col(char* text, int c) { return text[c - 1]; }
inline char col(const char* text, int c) { return text[c - 1]; }

}  // namespace sequr
