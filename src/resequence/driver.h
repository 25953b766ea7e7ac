// The re-sequencing driver: the walk from the transmission record through every entry,
// subentry and section, and the one place where a run's end is caught.
#pragma once

#include "records/run_state.h"

namespace sequr {

// Runs the whole tool with the process's arguments (argv[0] the program name) and
// returns the exit status. Whatever ends the run, the output written so far is
// flushed and the scratch file is left as that end requires.
int run(RunState& st, int argc, const char* const* argv);

}  // namespace sequr
