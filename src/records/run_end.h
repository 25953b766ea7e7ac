// The one way a run ends from inside a routine: end_run throws a RunEnd that only
// run() catches; run() then flushes the output, leaves the scratch file as the end
// requires, and returns the status to the process entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/run_state.h"
#include "system/failure.h"
#include "system/interrupt.h"

namespace sequr {

// Exit statuses of the run.
enum Status : int {
  kOk = 0,            // normal end, also after an empty input
  kFormatError = 1,   // " **** Input file format error - execution terminated"
  kNoInput = 2,       // the input file cannot be opened
  kBadSubentry = 4,   // a malformed subentry number
  kSystemError = 12,  // a file or console failure
  kSignalled = 128,   // plus the number of the signal that asked the run to stop
};

// Whether a run's status is that of a run stopped by a signal.
inline bool signalled(int status) { return status > kSignalled; }
// The status of a run stopped by the signal that asked it to stop.
inline int stop_status() { return kSignalled + stop_signal; }

// Not derived from std::exception, so no stray catch swallows it.
struct RunEnd {
  int status;
};

[[noreturn]] void end_run(int status);

// Ends the run for the signal that asked it to stop (status kSignalled + the signal);
// one must have come.
[[noreturn]] void end_on_stop();

// Ends the run when a signal has asked it to stop: one read of the flag otherwise.
inline void check_stop() {
  if (stop_requested()) [[unlikely]]
    end_on_stop();
}

// The words of a failure's error number err: the system's text, or the tool's own for
// a file that changed while it was checked (platform::kChanged).
std::string_view reason_of(int err);

// Tells "sequr: file: operation: reason" on the error stream, the reason being the
// system's text of err (an error number) ...
void report(RunState& st, std::string_view file, std::string_view op, int err);
// ... or the one given.
void report_reason(RunState& st, std::string_view file, std::string_view op,
                   std::string_view reason);

// Tells "FILE:LINE: message" on the error stream, after "sequr: ", FILE being the
// input file's name as the console shows it (notes.name); nothing once a signal has
// asked the run to stop. key tells a warning given once a run from a refusal.
void report_at(RunState& st, std::uint64_t line, std::string_view message,
               ReportKey key = ReportKey::kInput);
// The same for a report of the input made whole by the caller (its line set).
void report_at(RunState& st, const Report& report);

// A subentry as EXFOR names it: the entry number and the 3-digit subentry number,
// "A0579002".
std::string subentry_name(const char* entry, std::int32_t subent);

// report(), then end_run with status. A call cut short by a signal that asks the run to
// stop (err kStopped) ends it for that signal instead, without a diagnostic.
[[noreturn]] void fail(RunState& st, std::string_view file, std::string_view op, int err,
                       int status = kSystemError);
// The same for a failure the system layer gave, which names its file and operation.
[[noreturn]] void fail(RunState& st, const Failure& failure);
// report() of such a failure.
void report(RunState& st, const Failure& failure);
// report_reason(), then end_run with status.
[[noreturn]] void fail_reason(RunState& st, std::string_view file, std::string_view op,
                              std::string_view reason, int status);

}  // namespace sequr
