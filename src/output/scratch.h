// The scratch store: a section parked while its counts are made, then replayed first
// in, first out. The section lives in a fixed memory buffer and goes to the scratch
// file (units.tmpnam) when it outgrows the buffer; the first section of a run always
// goes through the file. A file-system failure ends the run with status kSystemError.
#pragma once

#include "records/record.h"
#include "records/run_state.h"

namespace sequr {

// code 1: start an empty store; 2: switch to reading from the first record;
// 3: discard (nothing when no store is started); other codes: nothing.
void tmpfil(RunState& st, int code);

// Appends one record (text and flag). Valid between codes 1 and 2.
void puttmp(RunState& st, const Record& rec);

// Reads the next record back into rec. Valid after code 2.
void gettmp(RunState& st, Record& rec);

// At the end of a run inside a section: puts every record appended so far into the
// scratch file (67 characters and a line feed each) and closes it. Nothing when no
// store is started. Reports a failure and returns false instead of ending the run.
bool scratch_keep(RunState& st);

}  // namespace sequr
