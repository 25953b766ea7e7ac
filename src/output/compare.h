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

class Comparison final : public BlockSink {
 public:
  // Findings about the lines of lines, named name, go to out.
  Comparison(RawLines& lines, std::string name, FindingsOut& out)
      : lines_(lines), name_(std::move(name)), out_(out) {}

  bool take(const char* data, std::size_t n) override;
  // After a run that ended normally, every block taken: the closing record's finding when
  // the transmission lacks it, the finding of what follows it, and the findings' text
  // given to out.
  void finish();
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
  void first_record(const char* rec);
  void pair(const char* rec);
  void finding(std::uint64_t line, std::string_view what);

  RawLines& lines_;
  std::string name_;
  FindingsOut& out_;
  std::string text_;
  char carry_[kRecordBytes];  // a record cut between two blocks
  std::size_t carried_ = 0;
  bool started_ = false;      // the first record has been taken
  bool entry_first_ = false;  // the input begins with an entry, not a transmission record
  std::uint64_t next_ = 1;    // the input line the next record pairs with
  std::uint64_t findings_ = 0;
  bool failed_ = false;
  int read_error_ = 0;
};

}  // namespace sequr
