// The check mode, "sequr --check PATH...": each file re-sequenced as the rewrite mode
// would do it, the result compared with the file, and every line that would change told
// on standard output as "FILE:LINE: what would change". Nothing is written or created;
// the files are checked on a bounded pool of workers, their findings in a fixed order.
#pragma once

#include "records/run_state.h"
#include "setup/run_date.h"

namespace sequr {

// The exit status over all files, by priority: kSystemError (a file or console failure),
// kBadSubentry, kNoInput, kFormatError (as the rewrite mode gives them for a file), then
// kWouldChange, then kOk. st gives the console streams; paths are the count arguments
// after "--check"; date is the --date value (0: none given), read once as the run date
// of every file. Ends with one summary line on st.con_err.
inline constexpr int kWouldChange = 3;
int check(RunState& st, ClockDate date, int count, const char* const* paths);

}  // namespace sequr
