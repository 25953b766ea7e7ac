// The run date: the local calendar date of st.clock in the process's time zone.
#pragma once

#include "records/run_state.h"

namespace sequr {

// "05-JAN-2011" for 5 January 2011.
void date_20(RunState& st, char (&text)[11]);

// Month, day, year and year * 10000 + month * 100 + day.
void idate_20(RunState& st, int& month, int& day, int& year, int& number);

// "05-Jan-2011" and 20110105.
void dater(RunState& st, char (&text)[11], int& number);

}  // namespace sequr
