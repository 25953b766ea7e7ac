// bib_section and docom: a section read to its closing record through the scratch store,
// counted, then written with its counts, consecutive sequence numbers and a counted
// closing record.
#include "resequence/sections.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/reader.h"
#include "output/scratch.h"
#include "output/writer.h"
#include "records/fields.h"
#include "records/keywords.h"
#include "records/text.h"
#include "resequence/number_field.h"

namespace sequr {
namespace {

constexpr int kFieldsPerLine = 6;
constexpr int kWarnFields = 18;
constexpr char kTooManyFields[] = "  More than 18 data fields in subentry ";

// Counts are kept wide so that no count can overflow; the 32-bit shared fields take
// them modulo 2^32, as 32-bit arithmetic would.
std::int32_t to_int32(std::int64_t v) { return static_cast<std::int32_t>(v); }

// Writes the parked section back: its section record, once put_counts has written the
// counts into it, then the records parked after it in order, each as the next record of
// the subentry; then discards the store.
template <typename PutCounts>
void replay_parked(RunState& st, std::int64_t parked_after, PutCounts put_counts) {
  // Nearly every section lies in memory as the output lines it becomes.
  if (st.scratch->write_out(put_counts)) return;
  tmpfil(st, kScratchReplay);
  Record sec;
  gettmp(st, sec);
  put_counts(sec.text);
  write_next(st, sec);
  // The check mode steps over the records that are their lines as they stand, until it
  // meets a record that cannot be stepped over right after one that was not.
  bool passing = true;
  for (std::int64_t i = 0; i < parked_after;) {
    if (passing) {
      const std::int64_t passed = st.scratch->pass_as_read(parked_after - i);
      i += passed;
      if (i == parked_after) break;
      passing = passed > 0;
    }
    gettmp(st, sec);
    write_next(st, sec);
    ++i;
  }
  tmpfil(st, kScratchDiscard);
}

bool blank_field(const char* f) { return is_blank(std::string_view(f, kNWidth)); }

// Whether columns 1-10 are blank, compared as two words: once for every line of a BIB
// section.
bool blank_keyword(const char* text) {
  static_assert(kKeyCols == 10);
  constexpr char kBlanks[kKeyCols + 1] = "          ";
  std::uint64_t head, blank_head;
  std::uint16_t tail, blank_tail;
  std::memcpy(&head, text, sizeof head);
  std::memcpy(&tail, text + sizeof head, sizeof tail);
  std::memcpy(&blank_head, kBlanks, sizeof blank_head);
  std::memcpy(&blank_tail, kBlanks + sizeof blank_head, sizeof blank_tail);
  return head == blank_head && tail == blank_tail;
}

// Non-blank fields of a heading or unit line, up to its first blank field.
int heading_fields(const Record& rec) {
  int n = 0;
  while (n < kFieldsPerLine && !blank_field(rec.text + n * kNWidth)) ++n;
  return n;
}

// A line starting with a letter is a heading; otherwise a number in columns 1-11
// marks the first numeric line.
bool numeric_line(const Record& rec) {
  char first[1] = {rec.text[0]};
  upstr(first);
  if (first[0] >= 'A' && first[0] <= 'Z') return false;
  return is_number_field(std::string_view(rec.text, kNWidth));
}

void warn_fields(RunState& st) {
  char num[3];
  put_int(num, 3, st.idents.subent);
  st.con_out << kTooManyFields;
  st.con_out.write(num, sizeof num);
  st.con_out << '\n';
}

// What docom counts while it parks a COMMON or DATA section.
struct SectionCounts {
  std::int64_t lines = 0;   // lines between the section record and its closing record
  std::int64_t fields = 0;  // non-blank fields of the heading and unit lines
  std::int64_t parked = 0;  // records parked after the section record
};

// Parks the heading and unit lines and counts their fields, up to the first numeric
// line (then true, the line in rec, not parked yet) or the closing record (false).
bool park_headings(RunState& st, Record& rec, int closing, SectionCounts& c) {
  for (;;) {
    contin(st, closing, rec);
    if (st.cntrol.code == closing) return false;
    if (numeric_line(rec)) return true;
    ++c.lines;
    c.fields += heading_fields(rec);
    puttmp(st, rec);
    ++c.parked;
  }
}

// Parks the numeric line in rec and every line after it, whatever it holds, up to the
// closing record.
void park_body(RunState& st, Record& rec, int closing, SectionCounts& c) {
  do {
    ++c.lines;
    puttmp(st, rec);
    ++c.parked;
    contin(st, closing, rec);
  } while (st.cntrol.code != closing);
}

// Parks the COMMON or DATA section whose record is in rec, counts it and writes it back
// with its counts, leaving its closing record in rec; returns the section's line count.
std::int64_t recount(RunState& st, Record& rec) {
  const int closing = st.cntrol.code + kCloseOffset;
  SectionCounts c;
  tmpfil(st, kScratchStart);
  puttmp(st, rec);
  const bool body = park_headings(st, rec, closing, c);

  // A section closed before any numeric line is counted as one with an empty body.
  const std::int64_t n1 = c.fields / 2;
  const std::int64_t per_row = (n1 - 1) / kFieldsPerLine + 1;
  if (n1 > kWarnFields) warn_fields(st);
  if (body) park_body(st, rec, closing, c);

  // Heading and unit lines take one row's worth of lines each.
  const std::int64_t n2 = closing == kEndCommon ? c.lines : (c.lines - 2 * per_row) / per_row;
  st.cntrol.n2 = to_int32(n2);
  replay_parked(st, c.parked, [&](char* text) {
    put_int(text + kN1Col, kNWidth, n1);
    put_int(text + kN2Col, kNWidth, n2);
  });
  return c.lines;
}

}  // namespace

void put_n1_count(char* text, std::int64_t value) {
  put_int(text + kN1CountCol, kCountWidth, value);
}

void put_n2_count(char* text, std::int64_t value) {
  put_int(text + kN2CountCol, kCountWidth, value);
}

void put_n2_zero(char* text) { std::memcpy(text + kN2ZeroCol, "     0", 6); }

void write_record(RunState& st, const Record& rec) {
  put1(st, rec.text, st.idents.entry.data(), st.idents.subent, st.idents.seqnum, rec.flag);
}

void write_next(RunState& st, const Record& rec) {
  st.idents.seqnum = to_int32(std::int64_t{st.idents.seqnum} + 1);
  write_record(st, rec);
}

void bib_section(RunState& st, Record& rec) {
  std::int64_t records = 0;  // records between the BIB record and its ENDBIB record
  if (st.cntrol.code == kBib) {
    std::int64_t keywords = 0;
    tmpfil(st, kScratchStart);
    puttmp(st, rec);
    for (;;) {
      contin(st, kEndBib, rec);
      if (st.cntrol.code == kEndBib) break;
      ++records;
      puttmp(st, rec);
      if (!blank_keyword(rec.text)) ++keywords;
    }
    replay_parked(st, records, [&](char* text) {
      put_n1_count(text, keywords);
      put_n2_count(text, records);
    });
  }
  put_n1_count(rec.text, records);
  put_n2_zero(rec.text);
  write_next(st, rec);
}

void docom(RunState& st, Record& rec) {
  std::int64_t lines = 0;  // lines between the section record and its closing record
  if (st.cntrol.code != kNoCommon && st.cntrol.code != kNoData) lines = recount(st, rec);
  put_int(rec.text + kN1Col, kNWidth, lines);
  put_int(rec.text + kN2Col, kNWidth, 0);
  write_next(st, rec);
}

}  // namespace sequr
