// The command line, and the mode it asks for.
#include "resequence/run.h"

#include "check/check.h"
#include "fix/fix_file.h"
#include "records/run_end.h"
#include "resequence/driver.h"
#include "resequence/options.h"

namespace sequr {

int run(RunState& st, int argc, const char* const* argv) {
  CommandLine args;
  try {
    args = command_line(st, argc, argv);
  } catch (const RunEnd& end) {  // -h, --help, --version, a malformed --date
    return console_status(st, end.status);
  }
  if (args.check) return check(st, args.date, args.count, args.paths);
  if (args.fix) return fix(st, args.date, args.count, args.paths);
  return rewrite(st, args);
}

}  // namespace sequr
