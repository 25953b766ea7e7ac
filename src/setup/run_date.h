// The run date: the date the banner shows and the records that take a date get. It is,
// in this order, the date of the command line's --date, the UTC date of the moment
// SOURCE_DATE_EPOCH names (set and not empty), or the local date of st.clock in the
// process's time zone.
#pragma once

#include <string_view>

#include "records/run_state.h"

namespace sequr {

// A date in the clock-date form: the 8 digits YYYYMMDD read as a number (20110105 for
// 5 January 2011). 0 stands for no date.
using ClockDate = int;

// The clock date of --date's value, a calendar date YYYY-MM-DD of the years 1000-9999.
// A malformed value is refused: a message naming --date and the value, and the run ends
// with kSystemError.
ClockDate date_option(RunState& st, std::string_view value);

// The run's one reading of the date: given when not 0 (the --date value), else
// SOURCE_DATE_EPOCH's, else the clock's. A malformed SOURCE_DATE_EPOCH (anything but
// decimal digits, or past 253402300799, the last second of 9999) is refused like a
// malformed --date.
ClockDate clock_date(RunState& st, ClockDate given);

// "05-JAN-2011" for 20110105.
void date_20(ClockDate date, char (&text)[11]);

// Month, day, year and year * 10000 + month * 100 + day of the date.
void idate_20(ClockDate date, int& month, int& day, int& year, int& number);

// The run date (clock_date of given) as "05-Jan-2011" and 20110105.
void dater(RunState& st, ClockDate given, char (&text)[11], int& number);

}  // namespace sequr
