// Ending a run from inside a routine, and the diagnostics of failures the program
// does not handle itself.
#include "records/run_end.h"

#include <cstring>

namespace sequr {

void end_run(RunState& /*st*/, int status) { throw RunEnd{status}; }

void end_on_stop(RunState& st) { end_run(st, kSignalled + stop_signal); }

void report(RunState& st, std::string_view file, std::string_view op, int err,
            std::string_view reason) {
  st.con_out.flush();  // the console text before the failure stays ahead of it
  st.con_err << "sequr: " << file << ": " << op << ": "
             << (err != 0 ? std::string_view(std::strerror(err)) : reason) << '\n';
  st.con_err.flush();
}

void fail(RunState& st, std::string_view file, std::string_view op, int err, int status,
          std::string_view reason) {
  if (interrupted(err)) end_on_stop(st);
  report(st, file, op, err, reason);
  end_run(st, status);
}

}  // namespace sequr
