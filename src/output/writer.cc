// put1: builds each 80-column output record in place in the output file's block, so a
// record costs one copy and no allocation.
#include "output/writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "records/fields.h"
#include "records/record.h"
#include "records/run_end.h"

namespace sequr {

namespace {

// A field of W columns, the width known here: blanks and digits are laid out in a small
// buffer without a call. Values that are negative or too wide go the general way.
template <int W>
void put_field(char* field, std::int32_t value) {
  static_assert(W <= 9);
  constexpr std::int32_t kLimit = [] {
    std::int32_t l = 1;
    for (int i = 0; i < W; ++i) l *= 10;
    return l;
  }();
  if (value < 0 || value >= kLimit) {
    put_int(field, W, value);
    return;
  }
  char buf[static_cast<std::size_t>(W)];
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
                " pass 99999 and are written as *****",
            ReportKey::kSequence);
}

}  // namespace

void lay_ident(char* cols, const char* entry, std::int32_t subentry, std::int32_t sequence) {
  std::memcpy(cols, entry, kEntryWidth);
  put_field<kSubentWidth>(cols + kIdSubentCol - kIdEntryCol, subentry);
  put_field<kSeqWidth>(cols + kIdSeqCol - kIdEntryCol, sequence);
}

void put_passed(RunState& st, std::int32_t count) {
  constexpr std::size_t kBytes = kLineCols + 1;
  for (auto left = static_cast<std::size_t>(count); left > 0;) {
    // As many as the block has room for at once; one more flushes it first, as put1 would.
    std::size_t room = 0;
    (void)st.output.hold(room);
    const std::size_t k = std::max<std::size_t>(std::min(left, room / kBytes), 1);
    char* line = st.output.claim(k * kBytes);
    if (line == nullptr) fail(st, st.output.failure());
    const auto stands_for = static_cast<std::int32_t>(k);
    std::memcpy(line, &stands_for, sizeof stands_for);
    line[kLineCols] = kPassedMark;
    left -= k;
  }
  const std::int32_t last = st.idents.seqnum + count;
  st.idents.seqnum = last;
  LastIdent& written = st.written;
  lay_ident(written.cols, st.idents.entry.data(), st.idents.subent, last);
  written.subentry = st.idents.subent;
  written.sequence = last;
}

void put1_general(RunState& st, const char* text, const char* entry, std::int32_t subentry,
                  std::int32_t sequence, char flag) {
  char* line = st.output.claim(kLineCols + 1);
  if (line == nullptr) fail(st, st.output.failure());
  LastIdent& last = st.written;
  char* id = last.cols;
  lay_ident(id, entry, subentry, sequence);
  last.subentry = subentry;
  last.sequence = sequence;
  std::memcpy(line, text, kTextCols);
  std::memcpy(line + kIdEntryCol, id, sizeof last.cols);
  line[kFlagCol] = flag;
  line[kLineCols] = '\n';
  if (sequence > kLargestSeq) [[unlikely]]
    sequence_too_wide(st, entry, subentry);
}

}  // namespace sequr
