// put1: builds each 80-column output record in place in the output file's block, so a
// record costs one copy and no allocation.
#include "output/writer.h"

#include <cerrno>
#include <cstring>

#include "records/fields.h"
#include "records/record.h"
#include "records/run_end.h"

namespace sequr {

namespace {

// Columns of the identification and the flag, 0-based offsets into the line.
constexpr int kEntryCol = 66;     // columns 67-71
constexpr int kSubentCol = 71;    // columns 72-74
constexpr int kSeqCol = 74;       // columns 75-79
constexpr int kFlagCol = 79;      // column 80
constexpr int kSubentWidth = 3;
constexpr int kSeqWidth = 5;

}  // namespace

void put1(RunState& st, int /*stream*/, const char* text, const char* entry,
          std::int32_t subentry, std::int32_t sequence, char flag) {
  // Every caller passes units.output: the output file is the one stream written here.
  char* line = st.output.claim(kLineCols + 1);
  if (line == nullptr) fail(st, st.output.path(), "write", errno);
  std::memcpy(line, text, kTextCols);
  std::memcpy(line + kEntryCol, entry, 5);
  put_int(line + kSubentCol, kSubentWidth, subentry);
  put_int(line + kSeqCol, kSeqWidth, sequence);
  line[kFlagCol] = flag;
  line[kLineCols] = '\n';
}

}  // namespace sequr
