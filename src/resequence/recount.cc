// docom: carries one COMMON or DATA section (or the NOCOMMON/NODATA record in its
// place) to the output, parking it in the scratch store while its fields and lines
// are counted, so that the section record can be written first with N1 and N2.
#include "resequence/recount.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "input/reader.h"
#include "output/scratch.h"
#include "output/writer.h"
#include "records/fields.h"
#include "records/keywords.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr int kFieldsPerLine = 6;
constexpr int kWarnFields = 18;
constexpr char kTooManyFields[] = "  More than 18 data fields in subentry ";

// Counts are kept wide so that no count can overflow; the 32-bit shared fields take
// them modulo 2^32, as 32-bit arithmetic would.
std::int32_t to_int32(std::int64_t v) { return static_cast<std::int32_t>(v); }

bool blank_field(const char* f) { return mylen(std::string_view(f, kNWidth)) == 0; }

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
  upstr(std::span<char>(first));
  if (first[0] >= 'A' && first[0] <= 'Z') return false;
  return is_number_field(std::string_view(rec.text, kNWidth));
}

// Writes rec with the next sequence number.
void emit(RunState& st, const Record& rec) {
  st.idents.seqnum = to_int32(std::int64_t{st.idents.seqnum} + 1);
  put1(st, st.units.output, rec.text, st.idents.entry.data(), st.idents.subent,
       st.idents.seqnum, rec.flag);
}

void warn_fields(RunState& st) {
  char num[3];
  put_int(num, 3, st.idents.subent);
  st.con_out << kTooManyFields;
  st.con_out.write(num, sizeof num);
  st.con_out << '\n';
}

// Writes the parked section: its record with N1 and N2, then its lines in order.
void replay(RunState& st, std::int64_t parked, std::int64_t n1, std::int64_t n2) {
  tmpfil(st, 2);
  Record sec;
  gettmp(st, sec);
  put_int(sec.text + kN1Col, kNWidth, n1);
  put_int(sec.text + kN2Col, kNWidth, n2);
  emit(st, sec);
  for (std::int64_t i = 1; i < parked; ++i) {
    gettmp(st, sec);
    emit(st, sec);
  }
  tmpfil(st, 3);
}

}  // namespace

void docom(RunState& st, Record& rec) {
  std::int64_t lines = 0;  // lines between the section record and its closing record

  if (st.cntrol.code != kNoCommon && st.cntrol.code != kNoData) {
    const int closing = st.cntrol.code + kCloseOffset;
    std::int64_t fields = 0;
    std::int64_t parked = 0;
    tmpfil(st, 1);

    // Heading and unit lines, up to the first numeric line or the closing record.
    bool body = false;
    for (;;) {
      puttmp(st, rec);
      ++parked;
      contin(st, closing, rec);
      if (st.cntrol.code == closing) break;
      if (numeric_line(rec)) {
        body = true;
        break;
      }
      ++lines;
      fields += heading_fields(rec);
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
    replay(st, parked, n1, n2);
  }

  put_int(rec.text + kN1Col, kNWidth, lines);
  put_int(rec.text + kN2Col, kNWidth, 0);
  emit(st, rec);
}

}  // namespace sequr
