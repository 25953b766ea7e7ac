// Keyword codes of the EXFOR hierarchy and the keyword table they come from.
// A level's END keyword has its opening code plus 6, its NO keyword plus 12.
#pragma once

#include <array>
#include <cstring>

#include "records/columns.h"
#include "records/text.h"

namespace sequr {

// One code a line, each with its number: the table looks repeated (it is the one
// place the numbers stand), not logic written twice.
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

// The closing keyword of a transmission whose header record's text is header: "END" and
// the header's first columns (ENDTRANS, ENDLIB, ENDARCHIVE, ENDREQUEST), kKeyCols at key.
inline void closing_keyword(const char* header, char* key) {
  std::memcpy(key, "END", 3);
  std::memcpy(key + 3, header, kKeyCols - 3);
}

// The keyword table in search order: 10-column keywords and their codes.
struct KeywordTable {
  std::array<std::array<char, kKeyCols>, kKeywordCount> keywords;
  std::array<int, kKeywordCount> codes;
};

inline constexpr KeywordTable kKeywordTable{
    {padded<kKeyCols>("TRANS"),      padded<kKeyCols>("LIB"),       padded<kKeyCols>("ARCHIVE"),
     padded<kKeyCols>("REQUEST"),    padded<kKeyCols>("ENTRY"),     padded<kKeyCols>("SUBENT"),
     padded<kKeyCols>("BIB"),        padded<kKeyCols>("COMMON"),    padded<kKeyCols>("DATA"),
     padded<kKeyCols>("ENDTRANS"),   padded<kKeyCols>("ENDLIB"),    padded<kKeyCols>("ENDARCHIVE"),
     padded<kKeyCols>("ENDREQUEST"), padded<kKeyCols>("ENDENTRY"),  padded<kKeyCols>("ENDSUBENT"),
     padded<kKeyCols>("ENDBIB"),     padded<kKeyCols>("ENDCOMMON"), padded<kKeyCols>("ENDDATA"),
     padded<kKeyCols>("NOENTRY"),    padded<kKeyCols>("NOSUBENT"),  padded<kKeyCols>("NOBIB"),
     padded<kKeyCols>("NOCOMMON"),   padded<kKeyCols>("NODATA")},
    {kTrans,     kTrans,    kTrans,    kTrans,    kEntry,    kSubent,   kBib,       kCommon,
     kData,      kEndTrans, kEndTrans, kEndTrans, kEndTrans, kEndEntry, kEndSubent, kEndBib,
     kEndCommon, kEndData,  kNoEntry,  kNoSubent, kNoBib,    kNoCommon, kNoData}};

// The table sysid refers to: kKeywordTable.
const KeywordTable& keyword_table();

}  // namespace sequr
