// The state one run shares between its routines: the shared records cntrol, idents,
// units and sysid, the console streams and the run's open files. Built fresh for
// each run (and each test), so nothing leaks from one run to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "records/files.h"
#include "records/keywords.h"
#include "records/record.h"

namespace sequr {

inline constexpr int kNameCols = 400;  // file names and console answers
using Name = std::array<char, kNameCols>;

// A blank-padded fixed-length text holding s (cut to N characters).
template <std::size_t N>
constexpr std::array<char, N> padded(std::string_view s) {
  std::array<char, N> t{};
  t.fill(' ');
  for (std::size_t i = 0; i < s.size() && i < N; ++i) t[i] = s[i];
  return t;
}

// Keyword code of the record last read, and its two counts.
struct Cntrol {
  std::int32_t code = 0;  // keyword code, 0 for a record that is not a keyword record
  std::int32_t n1 = 0;    // N1 of the last BIB, COMMON or DATA record
  std::int32_t n2 = 0;    // N2 of that record, or the N2 a section recount computed
};

// Identification of the records being written (columns 67-79).
struct Idents {
  std::int32_t subent = 0;                  // subentry number, columns 72-74
  std::int32_t seqnum = 0;                  // sequence number, columns 75-79
  std::array<char, 5> entry = padded<5>("10000");  // entry accession number, columns 67-71
};

// The three streams and the scratch file name.
struct Units {
  int input = 21;    // input file, opened by tapes, read by contin
  int output = 22;   // output file, opened by tapes, written by put1
  int scratch = 23;  // scratch file of the scratch store
  Name tmpnam = padded<kNameCols>("TMP_______.TMP");  // set by tapes: output name + "_"
};

// The keyword table, constant for the run.
struct Sysid {
  int nkeys = kKeywordCount;
  const std::array<int, kKeywordCount>& codes = keyword_table().codes;
  const std::array<std::array<char, kKeyCols>, kKeywordCount>& keywords =
      keyword_table().keywords;
};

// The scratch store's state: a section held in a fixed memory buffer, or spilled to
// the scratch file when it outgrows the buffer (see output/scratch.h).
struct ScratchStore {
  enum class State { kAbsent, kWriting, kReading };
  State state = State::kAbsent;
  std::size_t mem_size = std::size_t{4} << 20;  // buffer bytes
  std::unique_ptr<char[]> mem;  // allocated once per run, before the output is created
  std::size_t mem_cap = 0;      // bytes allocated in mem
  std::size_t mem_used = 0;     // bytes of scratch records held in mem
  std::size_t mem_read = 0;     // next byte of mem to replay
  bool on_disk = false;         // this section's records live in the scratch file
  bool file_used = false;       // a section has already gone through the scratch file
  bool broken = false;          // a file-system call on the scratch file failed
  std::string path;             // the scratch file's path: set by tapes, or from units.tmpnam
  ScratchFile file;             // the scratch file, from its creation to its discard
};

// What the diagnostics about places in the input need, and the warnings given once a run.
struct InputNotes {
  std::string name;                 // the input file's name as the console shows it
  std::uint64_t subent_line = 0;    // line of the SUBENT record of the current subentry
  bool long_line_told = false;      // a line longer than 80 columns has been warned about
  bool sequence_told = false;       // a sequence number past 99999 has been warned about
};

// The run date source: the current time, read once per run by dater.
using Clock = std::time_t (*)();

struct RunState {
  RunState(std::istream& in, std::ostream& out, std::ostream& err)
      : con_in(in), con_out(out), con_err(err) {}

  Cntrol cntrol;
  Idents idents;
  Units units;
  Sysid sysid;

  std::istream& con_in;    // answers to the dialogue's prompts
  std::ostream& con_out;   // banner, dialogue, labels, progress, messages
  std::ostream& con_err;   // diagnostics: failures, places in the input, warnings

  InFile input;            // opened by tapes
  InputNotes notes;        // name set by tapes, subent_line by the driver
  OutFile output;          // created by tapes
  ScratchStore scratch;
  Clock clock = [] { return std::time(nullptr); };
};

}  // namespace sequr
