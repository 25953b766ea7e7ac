// The state one run shares between its routines: the shared records cntrol, idents,
// units and sysid, the console streams and the run's open files. Built fresh for
// each run (and each test), so nothing leaks from one run to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "records/columns.h"
#include "records/keywords.h"
#include "records/record.h"
#include "records/report.h"
#include "records/text.h"
#include "system/block_file.h"
#include "system/in_file.h"

namespace sequr {

class ScratchStore;

// The input file, keeping the columns of a record of each line.
using InFile = LineFile<kLineCols>;

inline constexpr int kNameCols = 400;  // file names and console answers
using Name = std::array<char, kNameCols>;

// Keyword code of the record last read, and its two counts. The record layout names N1
// and N2, so they stay although the walk reads only the code.
struct Cntrol {
  std::int32_t code = 0;  // keyword code, 0 for a record that is not a keyword record
  std::int32_t n1 = 0;    // N1 of the last BIB, COMMON or DATA record
  std::int32_t n2 = 0;    // N2 of that record, or the N2 a section recount computed
};

// Identification of the records being written (columns 67-79).
struct Idents {
  std::int32_t subent = 0;                         // subentry number, columns 72-74
  std::int32_t seqnum = 0;                         // sequence number, columns 75-79
  std::array<char, 5> entry = padded<5>("10000");  // entry accession number, columns 67-71
};

// The three streams and the scratch file name. The record layout names the stream
// numbers; the files themselves are RunState's input, output and scratch.
struct Units {
  int input = 21;
  int output = 22;
  int scratch = 23;
  Name tmpnam = padded<kNameCols>("TMP_______.TMP");  // set by tapes: output name + "_"
  std::string tmp_path;  // tmpnam as the path tapes checked; "": taken from tmpnam
};

// The keyword table, constant for the run.
struct Sysid {
  int nkeys = kKeywordCount;
  const std::array<int, kKeywordCount>& codes = keyword_table().codes;
  const std::array<std::array<char, kKeyCols>, kKeywordCount>& keywords = keyword_table().keywords;
};

// What the diagnostics about places in the input need, and the warnings given once a run.
struct InputNotes {
  std::string name;               // the input file's name as the console shows it
  std::uint64_t subent_line = 0;  // line of the SUBENT record of the current subentry
  bool long_line_told = false;    // a line longer than 80 columns has been warned about
  bool sequence_told = false;     // a sequence number past 99999 has been warned about
};

// Where the check mode's comparison gets every line contin reads, as the file holds it:
// a ring of slots, each a line's kept columns and a byte of its length.
class LineTap {
 public:
  // The bytes a line takes in a slot, and the bit of the length byte that tells a tab.
  static constexpr std::size_t kSlotBytes = InFile::kKeep + 1;
  static constexpr int kTabBit = 0x80;

  // The line just read: its kept columns and length as InFile::next_view gives them,
  // and whether InFile saw a tab in it. Always inlined, as it runs once per line: while
  // the slots that follow are known free, the line goes straight into the next one.
  [[gnu::always_inline]] void take(const char* cols, int len, bool tab) {
    if (free_ != 0) [[likely]] {
      // The members read before the slot is written, which they might otherwise be read
      // again after.
      char* const slot = slot_;
      const std::uint64_t n = seen_ + 1;
      const InFile* const input = input_;
      --free_;
      slot_ = slot + kSlotBytes;
      seen_ = n;
      taken_ = n;
      if (input != nullptr) next_start_ = input->offset();
      std::memcpy(slot, cols, InFile::kKeep);
      const auto byte = static_cast<unsigned char>(len | (tab ? kTabBit : 0));
      slot[InFile::kKeep] = static_cast<char>(byte);
      if (byte > kTextCols) odd_ = n;
      return;
    }
    take_more(cols, len, tab);
  }
  // The first line after the closing record that holds anything but blanks and tabs.
  virtual void after_closing(std::uint64_t line) = 0;

 protected:
  ~LineTap() = default;
  // The line take does not put into a free slot itself.
  virtual void take_more(const char* cols, int len, bool tab) = 0;

  char* slot_ = nullptr;     // the slot of the next line, while free_ is not 0
  std::size_t free_ = 0;     // the slots from slot_ on known free, one after the other
  std::uint64_t seen_ = 0;   // the lines taken
  std::uint64_t taken_ = 0;  // the last line the slots hold
  // The last line the slots hold that has a tab or anything past column 66 (a line read
  // again from the file counts as holding a tab): the lines after it are plain.
  std::uint64_t odd_ = 0;
  const InFile* input_ = nullptr;  // the input of a range, whose lines' places are kept
  std::uint64_t next_start_ = 0;   // in a range: where the next line begins
};

// The rewrite mode's reports: each written at once on the error stream, after what the
// console has been given so far.
class ConsoleReports final : public ReportSink {
 public:
  ConsoleReports(std::ostream& out, std::ostream& err, const std::string& name)
      : out_(out), err_(err), name_(name) {}
  void put(const Report& report) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
  const std::string& name_;
  std::string line_;
};

// The run date source: the current time, read once per run by dater.
using Clock = std::time_t (*)();

// The identification columns 67-79 of the record put1 wrote last: the next record of
// the same subentry only counts their sequence number up.
struct LastIdent {
  char cols[kEntryWidth + kSubentWidth + kSeqWidth];
  std::int32_t subentry = 0;
  std::int32_t sequence = -1;  // no record written yet
};

struct RunState {
  RunState(std::istream& in, std::ostream& out, std::ostream& err)
      : con_in(in), con_out(out), con_err(err) {}

  Cntrol cntrol;
  Idents idents;
  Units units;
  Sysid sysid;

  std::istream& con_in;   // answers to the dialogue's prompts
  std::ostream& con_out;  // banner, dialogue, labels, progress, messages
  std::ostream& con_err;  // diagnostics: failures, places in the input, warnings

  InFile input;                     // opened by tapes (in the check mode, by the check)
  InputNotes notes;                 // name set by tapes, subent_line by the driver
  OutFile output{kLineCols + 1};    // created by tapes (check: on a comparison); 81 bytes a record
  LastIdent written;                // kept by put1
  ScratchStore* scratch = nullptr;  // the run's scratch store (output/scratch.h)
  LineTap* tap = nullptr;           // check mode: gets every line contin reads
  ConsoleReports console_reports{con_out, con_err, notes.name};
  ReportSink* reports = &console_reports;  // the check mode's own, in a check
  Clock clock = [] { return std::time(nullptr); };
};

}  // namespace sequr
