// Ending a run from inside a routine, the diagnostics of failures the program does not
// handle itself, and the located ones about a line of the input.
#include "records/run_end.h"

#include <cstring>
#include <string>

namespace sequr {

void end_run(int status) { throw RunEnd{status}; }

void end_on_stop() { end_run(stop_status()); }

void report_reason(RunState& st, std::string_view file, std::string_view op,
                   std::string_view reason) {
  st.reports->put(Report::failure(file, op, reason));
}

std::string_view reason_of(int err) {
  return err == platform::kChanged ? "the file changed while it was checked" : std::strerror(err);
}

void report(RunState& st, std::string_view file, std::string_view op, int err) {
  report_reason(st, file, op, reason_of(err));
}

void report_at(RunState& st, const Report& report) {
  if (stop_requested()) return;  // the run ends for the signal, as a failure without words
  st.reports->put(report);
}

void report_at(RunState& st, std::uint64_t line, std::string_view message, ReportKey key) {
  report_at(st, Report::at(key, line, message));
}

void ConsoleReports::put(const Report& report) {
  out_.flush();  // the console text before the report stays ahead of it
  line_.clear();
  render(line_, report, name_);
  std::ostream& to = to_output(report) ? out_ : err_;
  to << line_;
  to.flush();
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
