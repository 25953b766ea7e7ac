// The keyword table's one instance.
#include "records/keywords.h"

namespace sequr {

const KeywordTable& keyword_table() { return kKeywordTable; }

}  // namespace sequr
