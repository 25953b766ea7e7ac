// The process entry: arguments in, the run's exit status out.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "records/run_end.h"
#include "resequence/run.h"
#include "system/console.h"
#include "system/interrupt.h"
#include "system/platform.h"

namespace {

// Static, so that no stack or heap is needed for them at a tight memory limit.
sequr::ConsoleBuf in_buf(0, sequr::ConsoleBuf::kRead);
sequr::ConsoleBuf out_buf(1, sequr::ConsoleBuf::kWrite);
sequr::ConsoleBuf err_buf(2, sequr::ConsoleBuf::kWrite);

}  // namespace

int main(int argc, char** argv) {
  // A standard descriptor the caller closed is opened on the null device, so that no
  // file the run opens takes its number and receives the console's text.
  if (!sequr::platform::standard_descriptors_valid()) return sequr::kSystemError;
  sequr::catch_stop_signals();
  std::istream con_in(&in_buf);
  std::ostream con_out(&out_buf);
  std::ostream con_err(&err_buf);
  sequr::RunState st(con_in, con_out, con_err);
  // The arguments as the system gives them: on Windows the wide command line in UTF-8,
  // so that any name opens.
  const std::vector<std::string> args = sequr::platform::arguments(argc, argv);
  std::vector<const char*> arg_ptrs;
  for (const std::string& arg : args) arg_ptrs.push_back(arg.c_str());
  arg_ptrs.push_back(nullptr);
  const int status = sequr::run(st, static_cast<int>(args.size()), arg_ptrs.data());
  con_err.flush();
  // A run stopped by a signal ends the process by that signal, as the caller expects.
  sequr::end_by_stop_signal();
  return status;
}
