// tapes: settles the input, output and scratch file names, shows them on the console
// (asking for them when the tool was started without an argument) and opens the files.
#pragma once

#include <string_view>

#include "records/run_state.h"

namespace sequr {

// On return st.input is open at its first record (every line ending counts: LF, CR LF
// and CR alone), st.notes.name holds its name as the console showed it, st.output is
// created empty, st.units.tmpnam holds the output name followed by "_" and
// st.units.tmp_path its path. Every name that cannot be opened as the input draws
// "sequr: NAME: open: REASON" on the error stream. Ends the run with kNoInput when the
// input cannot be opened, kSystemError when the output cannot be created, the names
// would destroy the input or output or do not fit a name field, a console stream writes
// to the input, output or scratch file, another run holds the output's lock, or standard
// input ends or fails at a prompt. A refused run has created, emptied and removed
// nothing. make_scratch, when given, makes the scratch file after the output is opened
// and locked and before it is emptied.
void tapes(RunState& st, Name& input_name, int argc, void (*make_scratch)(RunState&) = nullptr);

// With an argument the names of the run are known before anything is written: the run is
// refused (status kSystemError, the diagnostic on the console stream that is not that
// file) when a console stream writes to the file that the argument, or the output or
// scratch name made from it, designates.
void refuse_console_on_names(RunState& st, std::string_view arg);

// The first command-line argument as an input name. One that is longer than a name
// field after its trailing blanks is refused, since cutting it would name another file:
// diagnostic and status kSystemError.
Name argument_name(RunState& st, std::string_view arg);

}  // namespace sequr
