// The text of a finding that tells columns 67-79 alone, where neither side needs an
// escape there: `columns 67-79 "LINE" would be "RECORD"`, the line's identification and
// the record's 13 bytes each. Its length and the places of the two never change, so that
// held findings keep only the bytes of them that change from one finding to the next.
#pragma once

#include <cstddef>

namespace sequr {

inline constexpr std::size_t kIdentText = 54;   // the whole text
inline constexpr std::size_t kIdentWidth = 13;  // each identification, columns 67-79
inline constexpr std::size_t kIdentWasAt = 15;  // where the line's begins in it
inline constexpr std::size_t kIdentNowAt = 40;  // where the record's begins in it

// The text of the pair of line and record (the 80 columns of each), kIdentText bytes at
// text.
void put_ident_text(char* text, const char* line, const char* record);

}  // namespace sequr
