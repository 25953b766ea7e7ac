// The whole tool over the process's arguments: the command line read, then the rewrite
// mode or the check mode run.
#pragma once

#include "records/run_state.h"

namespace sequr {

// Runs the whole tool with the process's arguments (argv[0] the program name) and
// returns the exit status. With "--check" as the first argument after the leading
// options, the check mode (check/check.h) runs, with "--fix" the fix mode
// (fix/fix_file.h); else the rewrite mode (resequence/driver.h).
int run(RunState& st, int argc, const char* const* argv);

}  // namespace sequr
