// The check mode's output: in place of a file, each block of records re-sequencing makes
// is compared with the input's lines as they stand, and every line that would change is
// told as a finding, "FILE:LINE: " and what would change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/ident_text.h"
#include "check/raw_lines.h"
#include "records/columns.h"
#include "records/pairs.h"
#include "records/report.h"
#include "system/block_file.h"
#include "system/failure.h"

namespace sequr {

// The account of one pair, an input line (its kept columns and length as InFile gives
// them) against the record re-sequencing makes of it (80 columns), appended to s: nothing
// when the pair is no finding, else what would change,
// "columns 23-33 \"  12\" would be \"  13\"" and more such parts after "; ".
void account(std::string& s, const char* line, int len, const char* record);

// A byte text shown inside double quotes, appended to s: tabs, other control bytes,
// quotes and backslashes escaped ("\t", "\x0c", "\"", "\\").
void append_shown(std::string& s, std::string_view text);

// Whether no byte of columns 67-79 of the 80 at p (a line's kept columns, or a record)
// needs an escape.
bool plain_ident(const char* p);

// Where the input compared stands in its file: the whole file, or a slice of it that
// begins with an ENTRY record (the file's entries checked in parallel).
struct Slice {
  bool starts_file = true;   // the input begins where the file does
  bool ends_file = true;     // the input ends where the file does
  bool entry_first = false;  // (a slice after the first) the file begins with an entry
  // (a slice after the first) the file's closing keyword, kKeyCols: the slice's own
  // reading makes ENDTRANS, beginning with an entry, where the file's header may be LIB,
  // ARCHIVE or REQUEST.
  const char* closing_key = nullptr;
};

class Comparison final : public BlockSink {
 public:
  // Findings about the lines of lines go to out, numbered as lines numbers them.
  Comparison(RawLines& lines, ReportSink& out, Slice slice = {})
      : lines_(lines), out_(out), slice_(slice), entry_first_(slice.entry_first) {}

  // The fix mode: pairs is told every finding, the closing record made for a
  // transmission that lacks one, and the line of the closing record read.
  void tell_pairs(PairsOut& pairs) { pairs_ = &pairs; }

  void take(const char* data, std::size_t n) override;
  // After the run, every block taken: the last record compared. When the run ended
  // normally (ended), the last record is the closing record, whose count of entries is
  // entries_before more (the entries of the slices before; also in a slice that does not
  // end the file, whose closing record may be read), and the finding of what follows the
  // closing record comes last. A run refused at line refused (not 0) has no
  // finding at that line or after it.
  void finish(bool ended, std::int64_t entries_before = 0, std::uint64_t refused = 0);
  // After finish, for a slice that does not end the file: whether the input ended at the
  // entry level (the run made its closing record), and the entries it counted there.
  bool ended_between_entries() const { return made_closing_; }
  std::int64_t entries() const { return entries_; }

  std::uint64_t findings() const { return findings_; }
  // Whether reading the input a second time failed (failure() tells): the records from
  // there on are not compared.
  bool failed() const { return failed_; }
  const Failure& failure() const { return failure_; }

 private:
  static constexpr std::size_t kRecordBytes = kLineCols + 1;

  void record(const char* rec);
  // The record at rec compared, or the run a stand-in there stands for passed: how many
  // records it took (a stand-in's room is the rest of them).
  std::size_t compare(const char* rec);
  void first_record(const char* rec);
  void pair(const char* rec);
  void passed(std::int32_t count);
  void closing_made(const char* rec);
  // ident: text is a finding of columns 67-79 alone, as put_ident_text writes it.
  void finding(std::uint64_t line, std::string_view text, bool ident = false);
  void fail(InFile::Result got);

  RawLines& lines_;
  ReportSink& out_;
  PairsOut* pairs_ = nullptr;
  Slice slice_;
  std::string text_;         // the account of the pair at hand, its memory kept
  char last_[kRecordBytes];  // the record taken last, compared once the next one comes
  bool holding_ = false;
  bool made_closing_ = false;  // the last record was a closing record the input lacks
  std::int64_t entries_ = 0;
  char carry_[kRecordBytes];  // a record cut between two blocks
  std::size_t carried_ = 0;
  bool started_ = false;      // the first record has been taken
  bool entry_first_ = false;  // the input begins with an entry, not a transmission record
  std::uint64_t next_ = 1;    // the input line the next record pairs with
  std::uint64_t findings_ = 0;
  std::uint64_t refused_ = 0;        // at finish: the line a refusal named
  std::int64_t entries_before_ = 0;  // at finish: added to the count of the last record
  bool failed_ = false;
  Failure failure_;
};

}  // namespace sequr
