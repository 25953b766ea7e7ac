// put1: builds each 80-column output record in place in the output file's block, so a
// record costs one copy and no allocation.
#include "output/writer.h"

#include <cerrno>
#include <cstring>
#include <string>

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
constexpr std::size_t kSubentWidth = 3;
constexpr std::size_t kSeqWidth = 5;
constexpr std::int32_t kLargestSeq = 99999;

// A field of W columns, the width known here: blanks and digits are laid out in a small
// buffer without a call. Values that are negative or too wide go the general way.
template <std::size_t W>
void put_field(char* field, std::int32_t value) {
  static_assert(W <= 9);
  constexpr std::int32_t kLimit = [] {
    std::int32_t l = 1;
    for (std::size_t i = 0; i < W; ++i) l *= 10;
    return l;
  }();
  if (value < 0 || value >= kLimit) {
    put_int(field, static_cast<int>(W), value);
    return;
  }
  char buf[W];
  std::memset(buf, ' ', sizeof buf);
  lay_digits(buf + W, static_cast<std::uint32_t>(value));
  std::memcpy(field, buf, sizeof buf);
}

// The first subentry of a run whose sequence numbers pass what five columns hold is
// named once, at the line of its SUBENT record.
void sequence_too_wide(RunState& st, const char* entry, std::int32_t subentry) {
  if (st.notes.sequence_told) return;
  st.notes.sequence_told = true;
  report_at(st, st.notes.subent_line,
            "warning: sequence numbers of subentry " + subentry_name(entry, subentry) +
                " pass 99999 and are written as *****");
}

}  // namespace

void put1(RunState& st, int /*stream*/, const char* text, const char* entry,
          std::int32_t subentry, std::int32_t sequence, char flag) {
  // Every caller passes units.output: the output file is the one stream written here.
  char* line = st.output.claim(kLineCols + 1);
  if (line == nullptr) fail(st, st.output.path(), "write", errno);
  std::memcpy(line, text, kTextCols);
  std::memcpy(line + kEntryCol, entry, 5);
  put_field<kSubentWidth>(line + kSubentCol, subentry);
  put_field<kSeqWidth>(line + kSeqCol, sequence);
  line[kFlagCol] = flag;
  line[kLineCols] = '\n';
  if (sequence > kLargestSeq) [[unlikely]] sequence_too_wide(st, entry, subentry);
}

}  // namespace sequr
