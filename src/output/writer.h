// put1, the record writer: every line of the output file is one 80-column record built
// here from a content text, the identification and the flag.
#pragma once

#include <cstdint>
#include <cstring>

#include "records/run_state.h"

namespace sequr {

// The largest sequence number the five columns of a record hold.
inline constexpr std::int32_t kLargestSeq = 99999;

// Appends text (66 columns), entry (5), subentry (3-column field), sequence (5-column
// field) and flag, then a line feed, to the output file of st: the one stream written
// here, so the stream of units is not passed. A field too narrow for
// its value is filled with '*'; the first sequence number of the run past 99999 draws a
// located warning naming the subentry, at st.notes.subent_line. A failing write ends
// the run: diagnostic naming the output file, status kSystemError. (Defined below.)
inline void put1(RunState& st, const char* text, const char* entry, std::int32_t subentry,
                 std::int32_t sequence, char flag);

// In the check mode's output, in place of the line feed of a record: the record stands
// for a run of records that are the input lines they pair with, each with its
// identification added (no finding). Its first bytes hold how many (passed_count), and it
// holds nothing else. The run takes the room of its records in the same block as the
// stand-in, so that the output's blocks go on at the pace of the records they would hold
// written out; that room is neither written nor read.
inline constexpr char kPassedMark = '\0';

// The number of records the stand-in record at rec stands for.
inline std::int32_t passed_count(const char* rec) {
  std::int32_t n;
  std::memcpy(&n, rec, sizeof n);
  return n;
}

// Writes stand-ins for count records (count > 0) as the next ones of the subentry
// (sequence numbers one more than st.idents.seqnum on), and leaves idents and the last
// identification as put1 would have left them writing each. REQUIRES: st.idents.seqnum
// >= 0 and st.idents.seqnum + count <= kLargestSeq.
void put_passed(RunState& st, std::int32_t count);

// The 13 identification columns 67-79 of a record: entry (5 columns), subentry (3-column
// field) and sequence (5-column field), as put1 writes them.
void lay_ident(char* cols, const char* entry, std::int32_t subentry, std::int32_t sequence);

// Counts a sequence number below 99999, laid in 5 columns ending at last, up by one in
// place.
inline void count_up(char* last) {
  while (*last == '9') *last-- = '0';
  *last = *last == ' ' ? '1' : static_cast<char>(*last + 1);
}

// put1 for a record that is not the next one of the subentry written last, or that does
// not fit into the output's block.
void put1_general(RunState& st, const char* text, const char* entry, std::int32_t subentry,
                  std::int32_t sequence, char flag);

// Nearly every record is the next one of the subentry put1 wrote last: its identification
// is the last one with the sequence number counted up in place, and the record is built
// without a call when it fits into the output's block.
inline void put1(RunState& st, const char* text, const char* entry, std::int32_t subentry,
                 std::int32_t sequence, char flag) {
  LastIdent& last = st.written;
  if (last.sequence >= 0 && last.sequence < kLargestSeq && sequence == last.sequence + 1 &&
      subentry == last.subentry && std::memcmp(entry, last.cols, kEntryWidth) == 0) {
    if (char* line = st.output.room(kLineCols + 1)) {
      count_up(last.cols + sizeof last.cols - 1);
      last.sequence = sequence;
      std::memcpy(line, text, kTextCols);
      std::memcpy(line + kIdEntryCol, last.cols, sizeof last.cols);
      line[kFlagCol] = flag;
      line[kLineCols] = '\n';
      return;
    }
  }
  put1_general(st, text, entry, subentry, sequence, flag);
}

}  // namespace sequr
