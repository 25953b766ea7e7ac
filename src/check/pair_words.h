// The 80 columns of an input line and of the record made of it compared a word at a time:
// every line of a file is compared so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/columns.h"

namespace sequr::pair_words {

inline constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Eight bytes at p, as one word.
inline std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The bits where a and b differ over their first n bytes (n a multiple of 8, or the
// last word read from n - 8 on): zero when they are the same. Words, not a call: every
// line of a file is compared so.
template <std::size_t N>
inline std::uint64_t differ(const char* a, const char* b) {
  static_assert(N >= 8);
  std::uint64_t d = 0;
  for (std::size_t i = 0; i + 8 <= N; i += 8) d |= word(a + i) ^ word(b + i);
  if constexpr (N % 8 != 0) d |= word(a + N - 8) ^ word(b + N - 8);
  return d;
}

// A pair with the same columns 1-66 and 80 (same_text) whose input leaves columns 67-79
// blank or holds the new ones (same_ident): no finding, told without looking at each
// field (every line of a file in the published form, trimmed and without columns 67-79,
// that stays as it is).
inline constexpr std::size_t kIdentCols = kEntryWidth + kSubentWidth + kSeqWidth;
static_assert(kIdEntryCol + kIdentCols == kFlagCol);
inline bool same_text(const char* cols, const char* rec) {
  return (differ<kTextCols>(cols, rec) |
          static_cast<unsigned char>(cols[kFlagCol] ^ rec[kFlagCol])) == 0;
}

inline bool same_ident(const char* cols, const char* rec) {
  return differ<kIdentCols>(cols + kIdEntryCol, kBlanks) == 0 ||
         differ<kIdentCols>(cols + kIdEntryCol, rec + kIdEntryCol) == 0;
}

}  // namespace sequr::pair_words
