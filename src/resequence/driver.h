// The re-sequencing driver: the walk from the transmission record through every entry,
// subentry and section, where a run's end is caught.
#pragma once

#include "records/run_state.h"
#include "resequence/options.h"
#include "setup/run_date.h"

namespace sequr {

// The rewrite mode's run of the command line's input (or the dialogue's), which
// command_line has read: the exit status. Whatever ends the run, the output written so
// far is flushed and the scratch file is left as that end requires.
int rewrite(RunState& st, const CommandLine& args);

// The walk of st.input, which the caller has opened, into st.output, which the caller has
// opened (on a sink, in the check mode), as the rewrite mode makes it, with no banner, no
// dialogue and no console check, date being the run date; st.scratch is set. The status
// of the run's end.
int run_opened(RunState& st, ClockDate date);

// status, or kSystemError when standard output could not be written (reported), as
// standard tools end: the last step of a run.
int console_status(RunState& st, int status);

}  // namespace sequr
