// The request to stop that SIGINT, SIGTERM or SIGHUP brings. The handler only stores the
// signal's number; the run looks at it once per record, once per block read and wherever
// a system call comes back cut short by it (error kStopped), and then ends as a failure
// does (see run_end.h). The flag lives outside RunState because a signal handler can
// reach nothing else.
#pragma once

#include <atomic>

#include "system/platform.h"

namespace sequr {

// The number of the signal that asks the run to stop; 0 while none has come.
// Lock-free, so the handler may store it; other threads read it too.
extern std::atomic<int> stop_signal;

inline bool stop_requested() { return stop_signal != 0; }

// Whether a call that failed with err was cut short by a signal that asks the run to stop.
inline bool interrupted(int err) { return err == platform::kStopped; }

// Installs the handler of SIGINT, SIGTERM and SIGHUP, so that a read or write blocked on
// a terminal or pipe is cut short. A signal the process was started with ignored (nohup,
// a background job) stays ignored. SIGPIPE and SIGXFSZ are ignored: a write they would
// end fails instead, and the run reports it.
void catch_stop_signals();

// Ends the process by the signal that asked it to stop, as if it had not been caught:
// default action restored, then raised. Returns when no such signal has come.
void end_by_stop_signal();

}  // namespace sequr
