// The check mode's output: in place of a file, each block of records re-sequencing makes
// is compared with the input's lines as they stand, and every line that would change is
// told as a finding, "FILE:LINE: " and what would change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/columns.h"
#include "records/raw_lines.h"
#include "system/block_file.h"

namespace sequr {

// Where the findings' text goes, a piece at a time: drain takes what text holds and
// leaves it empty (written out, or kept elsewhere).
class FindingsOut {
 public:
  virtual void drain(std::string& text) = 0;

 protected:
  ~FindingsOut() = default;
};

// The account of one pair, an input line (its kept columns and length as InFile gives
// them) against the record re-sequencing makes of it (80 columns): empty when the pair is
// no finding, else what would change, "columns 23-33 \"  12\" would be \"  13\"" and
// more such parts after "; ".
std::string account(const char* line, int len, const char* record);

// A byte text shown inside double quotes: tabs, other control bytes, quotes and
// backslashes escaped ("\t", "\x0c", "\"", "\\").
std::string shown_text(std::string_view text);

// Where the input compared stands in its file: the whole file, or a slice of it that
// begins with an ENTRY record (the file's entries checked in parallel).
struct Slice {
  std::uint64_t first_line = 1;  // the number of the input's first line in the file
  bool starts_file = true;       // the input begins where the file does
  bool ends_file = true;         // the input ends where the file does
  bool entry_first = false;      // (a slice after the first) the file begins with an entry
};

class Comparison final : public BlockSink {
 public:
  // Findings about the lines of lines, named name, go to out.
  Comparison(RawLines& lines, std::string name, FindingsOut& out, Slice slice = {})
      : lines_(lines),
        name_(std::move(name)),
        out_(out),
        slice_(slice),
        entry_first_(slice.entry_first),
        next_(slice.first_line) {}

  void take(const char* data, std::size_t n) override;
  // After the run, every block taken: the last record compared, then the findings' text
  // given to out. When the run ended normally (ended), the last record is the closing
  // record, whose count of entries is entries_before more (the entries of the slices
  // before), and the finding of what follows the closing record comes last.
  void finish(bool ended, std::int64_t entries_before = 0);
  // After finish, for a slice that does not end the file: whether the input ended at the
  // entry level (the run made its closing record), and the entries it counted there.
  bool ended_between_entries() const { return made_closing_; }
  std::int64_t entries() const { return entries_; }
  // Gives what findings text is held to out.
  void flush() {
    if (!text_.empty()) out_.drain(text_);
  }

  std::uint64_t findings() const { return findings_; }
  // Whether reading the input a second time failed (read_error() its errno value): the
  // records from there on are not compared.
  bool failed() const { return failed_; }
  int read_error() const { return read_error_; }

 private:
  static constexpr std::size_t kRecordBytes = kLineCols + 1;
  static constexpr std::size_t kDrainBytes = std::size_t{64} << 10;

  void record(const char* rec);
  void compare(const char* rec);
  void first_record(const char* rec);
  void pair(const char* rec);
  void finding(std::uint64_t line, std::string_view what);

  RawLines& lines_;
  std::string name_;
  FindingsOut& out_;
  Slice slice_;
  std::string text_;
  char last_[kRecordBytes];  // the record taken last, compared once the next one comes
  bool holding_ = false;
  bool made_closing_ = false;  // the last record was a closing record the input lacks
  std::int64_t entries_ = 0;
  char carry_[kRecordBytes];  // a record cut between two blocks
  std::size_t carried_ = 0;
  bool started_ = false;      // the first record has been taken
  bool entry_first_ = false;  // the input begins with an entry, not a transmission record
  std::uint64_t next_;        // the input line the next record pairs with
  std::uint64_t findings_ = 0;
  bool failed_ = false;
  int read_error_ = 0;
};

}  // namespace sequr
