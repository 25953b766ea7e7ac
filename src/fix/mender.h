// The fix mode's writer of a fixed file: told by the comparison which lines are
// findings, it reads the file a second time as raw bytes and writes it again with those
// lines mended, every other line byte for byte with its line end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fix/mend.h"
#include "records/columns.h"
#include "records/pairs.h"
#include "system/block_file.h"
#include "system/failure.h"
#include "system/raw_line_file.h"

namespace sequr {

// A record as ten words of 8 columns, for a finding told by the words it changes.
inline constexpr std::size_t kWordCols = 8;
inline constexpr int kRecordWords = kLineCols / static_cast<int>(kWordCols);
static_assert(kRecordWords * kWordCols == kLineCols);

class Mender final : public PairsOut {
 public:
  // The lines come from in, open on the file from its start; the fixed file goes to out,
  // open. Both stay the caller's.
  Mender(RawLineFile& in, BlockFile& out) : in_(in), out_(out) {}
  Mender(const Mender&) = delete;
  Mender& operator=(const Mender&) = delete;

  // A finding line is written mended (mend), with its own line end.
  void pair(std::uint64_t line, const char* record, bool finding) override;
  // A finding told by what its record changes: the record is the line's first 80
  // columns as the check read them (blank after its end), each 8-column word whose bit
  // is set in words (word i: columns 8i+1 to 8i+8) replaced, in order, by the next 8
  // bytes at changed.
  void finding_changed(std::uint64_t line, unsigned words, const char* changed);
  // Written at finish, after the last line: with the line end of the file's lines (the
  // last line gaining one when it has none), in the form of the last line (added_form).
  void closing_added(const char* record) override;
  // The lines after line are not written.
  void closing_at(std::uint64_t line) override;

  // After the comparison's last call: the lines not yet written copied (up to the
  // closing record), the closing record added when one was made. False when reading or
  // writing failed (then at any call before), failure() telling why: the file's read
  // ("read"; EIO when a line paired is missing, the file having changed) or the fixed
  // file's write ("write").
  bool finish();
  const Failure& failure() const { return failure_; }
  // The lines mended.
  std::uint64_t mended() const { return mended_; }

 private:
  static constexpr std::size_t kHeld = kLineCols + 1;  // enough to tell a line past column 80

  bool copy_through(std::uint64_t line);  // the lines up to line written as they are
  bool take_finding(std::uint64_t line);  // the lines before line copied, line read
  void write_mended(const char* record);  // the line read last, mended
  bool copy_piece(const RawLineFile::Piece& p);
  void hold(const RawLineFile::Piece& p);
  bool take_line();  // the next line read into held_, its line end into ending_
  bool write(const char* data, std::size_t n);
  bool write_closing();
  void keep_ending(const char* data, std::size_t n);
  bool read_failed();
  bool missing_line();

  RawLineFile& in_;
  BlockFile& out_;
  Failure failure_;
  bool failed_ = false;
  std::uint64_t limit_ = 0;  // the closing record's line; 0 while none is known
  bool ended_ = false;       // the file's last line has been read
  bool closing_ = false;     // a closing record is to be added
  char closing_record_[kLineCols];
  // The line read last: its first kHeld bytes and their count, its line end.
  char held_[kHeld];
  std::size_t held_n_ = 0;
  char ending_[2];
  std::size_t ending_n_ = 0;
  // The line end of the file's lines: that of the last line that had one.
  char file_ending_[2] = {'\n', 0};
  std::size_t file_ending_n_ = 1;
  std::uint64_t mended_ = 0;
};

}  // namespace sequr
