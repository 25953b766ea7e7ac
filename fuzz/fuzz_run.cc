// Fuzz target: the whole re-sequencing of an arbitrary input file, started with the
// file's name as argument, through the same entry point the binary uses. Checks what
// every end must leave behind: a known status that matches what the run said (a
// located diagnostic for every end the input causes), the input untouched, an output
// of whole 80-column records, a scratch file of whole 67-column records and none after
// a normal end; and that re-sequencing the output of a normal end gives the same
// output again.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>

#include "harness.h"
#include "records/run_end.h"
#include "records/run_state.h"
#include "resequence/run.h"

namespace {

using sequr::fuzz::broken;
using sequr::fuzz::fixed_lines;
using sequr::fuzz::read_whole;

constexpr std::string_view kFormatError = " **** Input file format error - execution terminated";
constexpr std::string_view kEmptyFile = " **** Empty file";

struct Outcome {
  int status = 0;
  std::string con_out;
  std::string con_err;
  std::string output;
  bool output_found = false;
};

// Whether err is a sequence of "sequr: PATH:LINE: warning: ..." lines, followed, when
// ended is true, by one "sequr: PATH:LINE: ..." line that is no warning.
bool located_lines(std::string_view err, const std::string& path, bool ended) {
  const std::string head = "sequr: " + path + ":";
  bool end_seen = false;
  while (!err.empty()) {
    const std::size_t lf = err.find('\n');
    if (lf == std::string_view::npos || end_seen) return false;
    std::string_view line = err.substr(0, lf);
    err.remove_prefix(lf + 1);
    if (line.substr(0, head.size()) != head) return false;
    line.remove_prefix(head.size());
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || line.substr(digits, 2) != ": ") return false;
    end_seen = line.substr(digits + 2, 9) != "warning: ";
  }
  return end_seen == ended;
}

// A fixed instant, so that two runs date their records alike: 2010-04-08 12:00 UTC.
std::time_t fixed_clock() { return 1270728000; }

// Runs the tool on the file in_name of the working directory and checks the promises
// every end keeps. Leaves the output file in place for the caller; removes the scratch.
Outcome run_on(const std::string& in_name, std::string_view bytes) {
  const std::string& dir = sequr::fuzz::work_dir();
  const std::string in_path = dir + "/" + in_name;
  const std::string out_path = in_path + ".sqr";
  const std::string tmp_path = out_path + "_";
  sequr::fuzz::write_whole(in_path, bytes);

  Outcome o;
  {
    std::istringstream con_in;
    std::ostringstream con_out;
    std::ostringstream con_err;
    sequr::RunState st(con_in, con_out, con_err);
    st.clock = fixed_clock;
    const char* argv[] = {"sequr", in_path.c_str(), nullptr};
    o.status = sequr::run(st, 2, argv);
    o.con_out = con_out.str();
    o.con_err = con_err.str();
  }

  switch (o.status) {
    case sequr::kOk:
    case sequr::kFormatError:
    case sequr::kBadSubentry:
      // Lines about places in the input only: warnings, and after status 1 or 4 the
      // located diagnostic of the end last.
      if (!located_lines(o.con_err, in_path, o.status != sequr::kOk)) {
        broken("status 0, 1 or 4 with other than located diagnostics", o.con_out, o.con_err);
      }
      break;
    case sequr::kSystemError:
      if (o.con_err.empty()) broken("status 12 without a diagnostic", o.con_out, o.con_err);
      break;
    default: broken("unexpected status " + std::to_string(o.status), o.con_out, o.con_err);
  }
  if (o.status == sequr::kSystemError) {
    broken("status 12 on a working file system", o.con_out, o.con_err);
  }
  if (o.status == sequr::kFormatError && o.con_out.find(kFormatError) == std::string::npos) {
    broken("status 1 without the format-error message", o.con_out, o.con_err);
  }

  bool found = false;
  if (read_whole(in_path, found) != bytes || !found) {
    broken("the input file changed", o.con_out, o.con_err);
  }
  o.output = read_whole(out_path, o.output_found);
  if (!o.output_found) broken("no output file", o.con_out, o.con_err);
  if (!fixed_lines(o.output, 80)) {
    broken("output lines are not 80 columns and a line feed", o.con_out, o.con_err);
  }
  std::string scratch = read_whole(tmp_path, found);
  if (found && o.status == sequr::kOk) {
    broken("scratch file left after a normal end", o.con_out, o.con_err);
  }
  if (found && !fixed_lines(scratch, 67)) {
    broken("scratch lines are not 67 columns and a line feed", o.con_out, o.con_err);
  }
  sequr::fuzz::remove_entry(tmp_path);

  if (bytes.empty()) {
    if (o.status != sequr::kOk || !o.output.empty() ||
        o.con_out.find(kEmptyFile) == std::string::npos) {
      broken("an empty input is not the empty-file end", o.con_out, o.con_err);
    }
  }
  if (o.status == sequr::kOk && !o.output.empty()) {
    // The last record closes the transmission; after an entry it is numbered 99999.
    std::string_view last = std::string_view(o.output).substr(o.output.size() - 81, 80);
    bool after_entry = o.output.size() > 81;
    if (last.substr(0, 3) != "END" || last.substr(66, 5) != "Z9999" ||
        (after_entry && last.substr(74, 5) != "99999")) {
      broken("a normal end whose last record is not the transmission's closing record", o.con_out,
             o.con_err);
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& dir = sequr::fuzz::work_dir();
  Outcome first = run_on("in.x4", bytes);
  sequr::fuzz::remove_entry(dir + "/in.x4.sqr");

  // A re-sequenced transmission is its own re-sequencing. Left out: a run that wrote
  // only the closing record (no entry, so no header record to start the second run).
  // A carriage return always ends an input line, so no record written holds one.
  if (first.status == sequr::kOk && first.output.size() > 81) {
    Outcome again = run_on("re.x4", first.output);
    if (again.status != sequr::kOk || again.output != first.output) {
      broken("re-sequencing the output changed it", again.con_out, again.con_err);
    }
    sequr::fuzz::remove_entry(dir + "/re.x4.sqr");
    sequr::fuzz::remove_entry(dir + "/re.x4");
  }
  sequr::fuzz::remove_entry(dir + "/in.x4");
  return 0;
}
