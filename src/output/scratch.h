// The scratch store: a section parked while its counts are made, then replayed first
// in, first out. The section lives in a fixed memory buffer and goes to the scratch
// file (units.tmpnam) when it outgrows the buffer; the first section of a run always
// goes through the file. A file-system failure ends the run with status kSystemError.
#pragma once

#include "records/record.h"
#include "records/run_state.h"

namespace sequr {

// Takes the store's memory (the buffer of scratch.mem_size bytes and the file's block)
// now, so that the run has it before it creates its output; std::bad_alloc when memory
// is short. The first section takes it when nothing did before.
void scratch_reserve(RunState& st);

// code 1: start an empty store; 2: switch to reading from the first record;
// 3: discard (nothing when no store is started); other codes: nothing.
// The scratch path is scratch.path, or taken from units.tmpnam at the run's first
// section when tapes did not set it. The scratch file is always created fresh: an entry
// of its name is removed first, then the file is made exclusively (mode 0600) and kept
// open read-write until the discard, which removes it only while the name still holds
// it. So a link planted at the name is never written through, and nothing put at the
// name later is read back or removed. Failures end the run with status kSystemError,
// naming the operation: "create", "write", "read" or "delete".
void tmpfil(RunState& st, int code);

// Appends one record (text and flag). Valid between codes 1 and 2; does nothing
// outside them.
void puttmp(RunState& st, const Record& rec);

// Reads the next record back into rec. Valid after code 2. Reading past the last
// record appended ends the run ("read: no more records", kSystemError).
void gettmp(RunState& st, Record& rec);

// At the end of a run inside a section: puts every record appended so far into the
// scratch file (67 characters and a line feed each), closes it and leaves it on disk;
// the store is then absent. Nothing when no store is started, and nothing more after
// a file-system failure of the store, which has already been reported. Reports a
// failure and returns false instead of ending the run.
bool scratch_keep(RunState& st);

}  // namespace sequr
