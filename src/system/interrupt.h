// The request to stop that SIGINT, SIGTERM or SIGHUP brings. The handler only stores the
// signal's number; the run looks at it once per record and wherever a system call comes
// back interrupted, and then ends as a failure does (see run_end.h). The flag lives
// outside RunState because a signal handler can reach nothing else.
#pragma once

#include <cerrno>
#include <csignal>

namespace sequr {

// The number of the signal that asks the run to stop; 0 while none has come.
extern volatile std::sig_atomic_t stop_signal;

inline bool stop_requested() { return stop_signal != 0; }

// Whether a system call that failed with err was cut short by a signal that asks the run
// to stop: the caller gives up instead of trying again.
inline bool interrupted(int err) { return err == EINTR && stop_signal != 0; }

// Installs the handler of SIGINT, SIGTERM and SIGHUP, without SA_RESTART so that a read or
// write blocked on a terminal or pipe returns EINTR. A signal the process was started
// with ignored (nohup, a background job) stays ignored.
void catch_stop_signals();

// Ends the process by the signal that asked it to stop, as if it had not been caught:
// default action restored, then raised. Returns when no such signal has come.
void end_by_stop_signal();

}  // namespace sequr
