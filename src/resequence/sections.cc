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
  for (std::int64_t i = 0; i < parked_after; ++i) {
    gettmp(st, sec);
    write_next(st, sec);
  }
  tmpfil(st, kScratchDiscard);
}

bool blank_field(const char* f) { return is_blank(std::string_view(f, kNWidth)); }

// Non-blank fields of a heading or unit line, up to its first blank field.
int heading_fields(const Record& rec) {
  int n = 0;
  while (n < kFieldsPerLine && !blank_field(rec.text + n * kNWidth)) ++n;
  return n;
}

// A line starting with a letter is a heading; otherwise a number in columns 1-11
// marks the first numeric line.
bool numeric_line(const Record& rec) {
  const char first = upper(rec.text[0]);
  if (first >= 'A' && first <= 'Z') return false;
  return is_number_field(std::string_view(rec.text, kNWidth));
}

void warn_fields(RunState& st) {
  char num[3];
  put_int(num, 3, st.idents.subent);
  st.con_out << kTooManyFields;
  st.con_out.write(num, sizeof num);
  st.con_out << '\n';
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
      if (!is_blank(std::string_view(rec.text, kKeyCols))) ++keywords;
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

  if (st.cntrol.code != kNoCommon && st.cntrol.code != kNoData) {
    const int closing = st.cntrol.code + kCloseOffset;
    std::int64_t fields = 0;
    std::int64_t parked = 0;  // records parked after the section record
    tmpfil(st, kScratchStart);
    puttmp(st, rec);

    // Heading and unit lines, up to the first numeric line or the closing record.
    bool body = false;
    for (;;) {
      contin(st, closing, rec);
      if (st.cntrol.code == closing) break;
      if (numeric_line(rec)) {
        body = true;
        break;
      }
      ++lines;
      fields += heading_fields(rec);
      puttmp(st, rec);
      ++parked;
    }

    // A section closed before any numeric line is counted as one with an empty body.
    const std::int64_t n1 = fields / 2;
    const std::int64_t per_row = (n1 - 1) / kFieldsPerLine + 1;
    if (n1 > kWarnFields) warn_fields(st);

    if (body) {
      do {
        ++lines;
        puttmp(st, rec);
        ++parked;
        contin(st, closing, rec);
      } while (st.cntrol.code != closing);
    }

    // Heading and unit lines take one row's worth of lines each.
    const std::int64_t n2 = closing == kEndCommon ? lines : (lines - 2 * per_row) / per_row;
    st.cntrol.n2 = to_int32(n2);
    replay_parked(st, parked, [&](char* text) {
      put_int(text + kN1Col, kNWidth, n1);
      put_int(text + kN2Col, kNWidth, n2);
    });
  }

  put_int(rec.text + kN1Col, kNWidth, lines);
  put_int(rec.text + kN2Col, kNWidth, 0);
  write_next(st, rec);
}

}  // namespace sequr
