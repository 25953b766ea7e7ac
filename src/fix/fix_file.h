// The fix mode, "sequr --fix PATH...": the check of each file, and each file with
// findings replaced whole by its fixed form, every other line kept byte for byte.
#pragma once

#include <memory>
#include <string>

#include "check/check.h"
#include "fix/committer.h"
#include "system/platform.h"

namespace sequr {

// The fix of the file at path, whose first reading had stamp, its fixed file handed to
// committer to replace the old one: what the check's FixMaker makes.
std::unique_ptr<FileFix> make_file_fix(const std::string& path, const platform::FileStamp& stamp,
                                       Committer& committer);

// The fix mode over the count paths, as check() runs the check mode (check/check.h);
// the summary "N files checked, M fixed, K findings, R refused". The status by the
// check's priority over the refusals, else kOk.
int fix(RunState& st, ClockDate date, int count, const char* const* paths);

}  // namespace sequr
