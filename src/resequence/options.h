// The command line: the options its first argument may be (-h, --help, --version and
// --) and the input name and argument count it leaves for the run.
#pragma once

#include <string_view>

#include "records/run_state.h"

namespace sequr {

// The version the banner shows and --version prints.
inline constexpr std::string_view kVersion = "2010-04-08";

// The first argument that starts the check mode (resequence/check.h).
inline constexpr std::string_view kCheckOption = "--check";

struct CommandLine {
  const char* input = nullptr;  // the argument naming the input; nullptr: none given
  int count = 0;                // arguments from that one on (0: the dialogue asks)
};

// Reads the first argument as an option. -h and --help print the usage text, --version
// "sequr" and kVersion, on st.con_out, and end the run with kOk before anything else
// is written or any file touched; "--" makes the argument after it the input name
// (none after it: no argument given). Any other first argument is the input name, also
// one that begins with "-"; arguments after the input name only count.
CommandLine command_line(RunState& st, int argc, const char* const* argv);

}  // namespace sequr
