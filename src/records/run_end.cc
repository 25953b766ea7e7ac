// Ending a run from inside a routine, the diagnostics of failures the program does not
// handle itself, and the located ones about a line of the input.
#include "records/run_end.h"

#include <cstring>
#include <string>

namespace sequr {

void end_run(int status) { throw RunEnd{status}; }

void end_on_stop() { end_run(kSignalled + stop_signal); }

void report_reason(RunState& st, std::string_view file, std::string_view op,
                   std::string_view reason) {
  st.con_out.flush();  // the console text before the failure stays ahead of it
  st.con_err << "sequr: " << file << ": " << op << ": " << reason << '\n';
  st.con_err.flush();
}

void report(RunState& st, std::string_view file, std::string_view op, int err) {
  report_reason(st, file, op, std::strerror(err));
}

void report_at(RunState& st, std::uint64_t line, std::string_view message) {
  if (stop_requested()) return;  // the run ends for the signal, as a failure without words
  st.con_out.flush();
  st.con_err << "sequr: " << st.notes.name << ':' << line << ": " << message << '\n';
  st.con_err.flush();
}

std::string subentry_name(const char* entry, std::int32_t subent) {
  std::string name(entry, 5);
  if (subent >= 0 && subent < 10)
    name += "00";
  else if (subent >= 0 && subent < 100)
    name += '0';
  name += std::to_string(subent);
  return name;
}

void fail(RunState& st, std::string_view file, std::string_view op, int err, int status) {
  if (interrupted(err)) end_on_stop();
  report(st, file, op, err);
  end_run(status);
}

void fail(RunState& st, const Failure& failure) { fail(st, failure.file, failure.op, failure.err); }

void report(RunState& st, const Failure& failure) {
  report(st, failure.file, failure.op, failure.err);
}

void fail_reason(RunState& st, std::string_view file, std::string_view op, std::string_view reason,
                 int status) {
  report_reason(st, file, op, reason);
  end_run(status);
}

}  // namespace sequr
