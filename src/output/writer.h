// put1, the record writer: every line of the output file is one 80-column record built
// here from a content text, the identification and the flag.
#pragma once

#include <cstdint>

#include "records/run_state.h"

namespace sequr {

// Appends text (66 columns), entry (5), subentry (3-column field), sequence (5-column
// field) and flag, then a line feed, to the output file of st: the one stream written
// here, so the stream of units is not passed. A field too narrow for
// its value is filled with '*'; the first sequence number of the run past 99999 draws a
// located warning naming the subentry, at st.notes.subent_line. A failing write ends
// the run: diagnostic naming the output file, status kSystemError.
void put1(RunState& st, const char* text, const char* entry, std::int32_t subentry,
          std::int32_t sequence, char flag);

}  // namespace sequr
