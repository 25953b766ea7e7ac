// The 23 keywords of the hierarchy, blank-padded to 10 columns, with their codes.
#include "records/keywords.h"

#include <string_view>

namespace sequr {
namespace {

constexpr std::array<char, kKeyCols> key(std::string_view word) {
  std::array<char, kKeyCols> k{};
  k.fill(' ');
  for (std::size_t i = 0; i < word.size(); ++i) k[i] = word[i];
  return k;
}

constexpr KeywordTable kTable{
    {key("TRANS"), key("LIB"), key("ARCHIVE"), key("REQUEST"), key("ENTRY"),
     key("SUBENT"), key("BIB"), key("COMMON"), key("DATA"), key("ENDTRANS"),
     key("ENDLIB"), key("ENDARCHIVE"), key("ENDREQUEST"), key("ENDENTRY"),
     key("ENDSUBENT"), key("ENDBIB"), key("ENDCOMMON"), key("ENDDATA"),
     key("NOENTRY"), key("NOSUBENT"), key("NOBIB"), key("NOCOMMON"), key("NODATA")},
    {kTrans, kTrans, kTrans, kTrans, kEntry, kSubent, kBib, kCommon, kData,
     kEndTrans, kEndTrans, kEndTrans, kEndTrans, kEndEntry, kEndSubent, kEndBib,
     kEndCommon, kEndData, kNoEntry, kNoSubent, kNoBib, kNoCommon, kNoData}};

}  // namespace

const KeywordTable& keyword_table() { return kTable; }

}  // namespace sequr
