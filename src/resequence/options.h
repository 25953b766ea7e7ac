// The command line: the options that may go before the mode's arguments (--date), the
// options its first argument after them may be (-h, --help, --version and --), and the
// input name and argument count it leaves for the run.
#pragma once

#include <string_view>

#include "records/run_state.h"
#include "setup/run_date.h"

namespace sequr {

// The version the banner shows, a fixed text, and the release version of the tool
// (set in CMakeLists.txt): --version prints both.
inline constexpr std::string_view kVersion = "2010-04-08";
extern const std::string_view kRelease;

// The first arguments that start the check mode (check/check.h) and the fix mode
// (fix/fix_file.h).
inline constexpr std::string_view kCheckOption = "--check";
inline constexpr std::string_view kFixOption = "--fix";

struct CommandLine {
  const char* input = nullptr;  // the argument naming the input; nullptr: none given
  int count = 0;                // arguments from that one on (0: the dialogue asks)
  ClockDate date = 0;           // the --date value; 0: none given
  // The check mode: "--check" came where the input name would, and the count arguments
  // at paths follow it.
  bool check = false;
  bool fix = false;  // "--fix" came there instead: the fix mode, over the same paths
  const char* const* paths = nullptr;
};

// Takes the leading options first: "--date YYYY-MM-DD" or "--date=YYYY-MM-DD" (the
// last one given counts; a malformed value ends the run with kSystemError before any
// file is touched). Then reads the next argument as an option. -h and --help print the
// usage text, --version "sequr", kRelease and kVersion, on st.con_out, and end the run
// with kOk before anything else is written or any file touched; "--" makes the argument
// after it the input name (none after it: no argument given); "--check" starts the check
// mode with the arguments after it as its paths, "--fix" the fix mode likewise. Any other argument
// there is the input name, also one that begins with "-"; arguments after the input name only
// count.
CommandLine command_line(RunState& st, int argc, const char* const* argv);

}  // namespace sequr
