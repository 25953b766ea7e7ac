// Keyword codes of the EXFOR hierarchy and the keyword table they come from.
// A level's END keyword has its opening code plus 6, its NO keyword plus 12.
#pragma once

#include <array>

#include "records/record.h"

namespace sequr {

enum Code : int {
  kNotKeyword = 0,
  kTrans = 1,  // TRANS, LIB, ARCHIVE, REQUEST
  kEntry = 2,
  kSubent = 3,
  kBib = 4,
  kCommon = 5,
  kData = 6,
  kEndTrans = 7,  // ENDTRANS, ENDLIB, ENDARCHIVE, ENDREQUEST
  kEndEntry = 8,
  kEndSubent = 9,
  kEndBib = 10,
  kEndCommon = 11,
  kEndData = 12,
  kNoEntry = 14,
  kNoSubent = 15,
  kNoBib = 16,
  kNoCommon = 17,
  kNoData = 18,
};

inline constexpr int kCloseOffset = 6;  // opening code -> its END keyword
inline constexpr int kNoOffset = 12;    // opening code -> its NO keyword

inline constexpr int kKeywordCount = 23;

// The keyword table in search order: 10-column keywords and their codes.
struct KeywordTable {
  std::array<std::array<char, kKeyCols>, kKeywordCount> keywords;
  std::array<int, kKeywordCount> codes;
};

const KeywordTable& keyword_table();

}  // namespace sequr
