// The comparison of the records re-sequencing makes with the input's lines.
#include "check/compare.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "check/pair_words.h"
#include "output/writer.h"
#include "records/fields.h"
#include "records/text.h"

namespace sequr {
namespace {

using pair_words::differ;
using pair_words::kBlanks;
using pair_words::kIdentCols;
using pair_words::same_ident;
using pair_words::same_text;
using pair_words::word;

// The count of entries a closing record carries in its N1 field: its last 8 columns
// (columns 15-22), the columns before them kept from the input.
constexpr int kCountWidth = 8;
constexpr int kCountCol = kN1Col + kNWidth - kCountWidth;
std::int64_t count_of(const char* field) {
  std::int64_t n = 0;
  for (int i = 0; i < kCountWidth; ++i) {
    if (field[i] >= '0' && field[i] <= '9') n = n * 10 + (field[i] - '0');
  }
  return n;
}

// The 11 bytes of a field at a and b compared as two overlapping words: zero when the same.
std::uint64_t field_differs(const char* a, const char* b) {
  return (word(a) ^ word(b)) | (word(a + kNWidth - 8) ^ word(b + kNWidth - 8));
}

// A count field that stays, or that the input leaves blank and re-sequencing fills with 0.
bool count_stays(const char* was, const char* now) {
  static constexpr char kZero[kNWidth + 1] = "          0";
  return field_differs(was, now) == 0 ||
         (field_differs(was, kBlanks) == 0 && field_differs(now, kZero) == 0);
}

// A pair same_text and same_ident do not pass that is still no finding, told without
// building its account (the keyword records of the published form, whose N2 field is
// left blank and made 0): the other fields and the flag the same, and columns 67-79 as
// same_ident takes them.
bool still_same(const char* cols, const char* rec) {
  if (field_differs(cols, rec) != 0 || cols[kFlagCol] != rec[kFlagCol]) return false;
  if (differ<kTextCols - 3 * kNWidth>(cols + 3 * kNWidth, rec + 3 * kNWidth) != 0) return false;
  if (!count_stays(cols + kN1Col, rec + kN1Col) || !count_stays(cols + kN2Col, rec + kN2Col)) {
    return false;
  }
  return same_ident(cols, rec);
}
}  // namespace

void Comparison::take(const char* data, std::size_t n) {
  if (carried_ > 0) {
    const std::size_t k = std::min(n, kRecordBytes - carried_);
    std::memcpy(carry_ + carried_, data, k);
    carried_ += k;
    data += k;
    n -= k;
    if (carried_ < kRecordBytes) return;
    record(carry_);
    carried_ = 0;
  }
  // The block's records are compared where they stand, but for its last, which is held:
  // the run's last record is compared at finish. A stand-in and the room of the records
  // it stands for lie in one block (put_passed), and are passed at once.
  const std::size_t whole = n / kRecordBytes;
  if (whole > 0) {
    if (holding_) compare(last_);
    holding_ = false;
    std::size_t i = 0;
    while (i + 1 < whole) i += compare(data + i * kRecordBytes);
    if (i + 1 == whole) {
      std::memcpy(last_, data + i * kRecordBytes, kRecordBytes);
      holding_ = true;
    }
    data += whole * kRecordBytes;
    n -= whole * kRecordBytes;
  }
  std::memcpy(carry_, data, n);
  carried_ = n;
}

void Comparison::record(const char* rec) {
  if (holding_) compare(last_);
  std::memcpy(last_, rec, kRecordBytes);
  holding_ = true;
}

std::size_t Comparison::compare(const char* rec) {
  if (started_ && rec[kLineCols] == kPassedMark) {
    const std::int32_t count = passed_count(rec);
    if (!failed_) passed(count);
    return static_cast<std::size_t>(count);
  }
  if (failed_) return 1;
  if (started_) {
    pair(rec);
    return 1;
  }
  started_ = true;
  first_record(rec);
  return 1;
}

void Comparison::fail(InFile::Result got) {
  failed_ = true;
  // A line that was read once and is not there at the second reading: the file changed.
  failure_ = got == InFile::kError ? lines_.failure() : Failure{{}, "read", platform::kChanged};
}

// The header record (subentry 0, sequence 0) is made, never read: no finding. Its
// keyword is that of the transmission record when the input has one (the transmission
// record is never a finding either); else the input begins with an entry. A transmission
// without entries gets its closing record alone (entry Z9999, subentry 0, sequence 0):
// it pairs with the closing record read, or, in a file that holds nothing but the
// transmission record, with that record.
void Comparison::first_record(const char* rec) {
  const bool made = std::memcmp(rec + kIdSubentCol, "  0    0", 8) == 0;
  const bool closing_alone = made && std::memcmp(rec + kIdEntryCol, "Z9999", kEntryWidth) == 0;
  const char* cols = nullptr;
  int len = 0;
  const InFile::Result got = lines_.get(next_, cols, len);
  if (got != InFile::kLine) {
    fail(got);
    return;
  }
  if (closing_alone) {
    if (lines_.seen() > 1) {
      ++next_;
    } else if (!slice_.ends_file) {
      // A first slice that holds the transmission record alone: the closing record is
      // made on the slice's end, not on the file's.
      closing_made(rec);
      return;
    }
    pair(rec);
    return;
  }
  if (!made) {
    pair(rec);
    return;
  }
  const auto key = tab2space(std::string_view(cols, kKeyCols));
  const bool entry_first = std::memcmp(key.data(), rec, kKeyCols) != 0;
  if (slice_.starts_file) entry_first_ = entry_first;
  if (!entry_first) ++next_;
}

void Comparison::pair(const char* rec) {
  const char* cols = nullptr;
  int len = 0;
  const InFile::Result got = lines_.get(next_, cols, len);
  if (got == InFile::kEnd) {
    closing_made(rec);
    return;
  }
  if (got == InFile::kError) {
    fail(got);
    return;
  }
  const std::uint64_t line = next_++;
  if (len <= kLineCols) [[likely]] {
    if (same_text(cols, rec)) {
      if (same_ident(cols, rec)) [[likely]]
        return;
      // A pair that differs in columns 67-79 alone: its account made without the text's
      // memory (every line of a file whose sequence numbers are stale).
      if (plain_ident(cols) && plain_ident(rec)) {
        char text[kIdentText];
        put_ident_text(text, cols, rec);
        finding(line, {text, sizeof text}, true);
        if (pairs_ != nullptr) pairs_->finding(line, cols, rec);
        return;
      }
    } else if (still_same(cols, rec)) {
      return;
    }
  }
  text_.clear();
  account(text_, cols, len, rec);
  if (text_.empty()) return;
  finding(line, text_);
  if (pairs_ != nullptr) pairs_->finding(line, cols, rec);
}

// A stand-in for count records, each its line as it is: no finding, and the lines not
// looked at.
void Comparison::passed(std::int32_t count) {
  next_ += static_cast<std::uint64_t>(count);
  lines_.pass_to(next_ - 1);
}

// The closing record the input lacks, made on its last record.
void Comparison::closing_made(const char* rec) {
  made_closing_ = true;
  entries_ = count_of(rec + kCountCol) - entries_before_;  // the slice's own entries
  if (entry_first_ || !slice_.ends_file) return;
  text_.assign("the closing record \"");
  append_shown(text_, std::string_view(rec, static_cast<std::size_t>(mylen({rec, kTextCols}))));
  text_.append("\" would follow");
  finding(next_ - 1, text_);
  if (pairs_ != nullptr) pairs_->closing_added(rec);
}

void Comparison::finding(std::uint64_t line, std::string_view text, bool ident) {
  if (refused_ != 0 && line >= refused_) return;  // a refused input's findings stop before
  ++findings_;
  Report r = Report::at(ReportKey::kFinding, line, text);
  r.ident = ident;
  out_.put(r);
}

void Comparison::finish(bool ended, std::int64_t entries_before, std::uint64_t refused) {
  refused_ = refused;
  if (holding_) {
    holding_ = false;
    if (ended && entries_before != 0) {
      entries_before_ = entries_before;
      put_int(last_ + kCountCol, kCountWidth, count_of(last_ + kCountCol) + entries_before);
    }
    // The closing record, read or made, takes the keyword the file's header gives.
    if (ended && !slice_.starts_file && slice_.closing_key != nullptr) {
      std::memcpy(last_, slice_.closing_key, kKeyCols);
    }
    compare(last_);
    // The closing record read: what follows it is left out.
    if (ended && !failed_ && !made_closing_ && pairs_ != nullptr) pairs_->closing_at(next_ - 1);
  }
  if (ended && !failed_ && lines_.after_closing() != 0) {
    text_.assign("what follows the closing record would be dropped");
    finding(lines_.after_closing(), text_);
  }
}

}  // namespace sequr
