// tapes: settles the input, output and scratch file names, shows them on the console
// (asking for them when the tool was started without an argument) and opens the files.
#pragma once

#include "records/run_state.h"

namespace sequr {

// On return st.input is open at its first record (every line ending counts: LF, CR LF
// and CR alone), st.notes.name holds its name as the console showed it, st.output is
// created empty and st.units.tmpnam holds the output name followed by "_". Every name
// that cannot be opened as the input draws "sequr: NAME: open: REASON" on the error
// stream. Ends the run with kNoInput when the input cannot be opened, kSystemError when
// the output cannot be created, the names would destroy the input or output, or
// standard input ends at a prompt.
void tapes(RunState& st, Name& input_name, int argc);

}  // namespace sequr
