// The run date: today's local calendar date, as the banner's text and as the number
// the driver writes into the records it dates.
#include "setup/run_date.h"

#include <ctime>
#include <span>
#include <string_view>

#include "system/platform.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

struct ClockDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

// The local date of st.clock in the process's time zone. A clock value the system
// cannot convert gives 1 January 1970, so the run still has a well-formed date.
ClockDate clock_date(RunState& st) {
  ClockDate d{};
  if (!platform::local_date(st.clock(), d.year, d.month, d.day)) return {1970, 1, 1};
  return d;
}

void put_digits(char* at, int width, int value) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "DD-MMM-YYYY", the month upper case.
void date_text(const ClockDate& d, char (&text)[11]) {
  put_digits(text, 2, d.day);
  text[2] = '-';
  kMonths.copy(text + 3, 3, static_cast<std::size_t>(3 * (d.month - 1)));
  text[6] = '-';
  put_digits(text + 7, 4, d.year);
}

int date_number(const ClockDate& d) { return d.year * 10000 + d.month * 100 + d.day; }

}  // namespace

void date_20(RunState& st, char (&text)[11]) { date_text(clock_date(st), text); }

void idate_20(RunState& st, int& month, int& day, int& year, int& number) {
  ClockDate d = clock_date(st);
  month = d.month;
  day = d.day;
  year = d.year;
  number = date_number(d);
}

// The clock is read once, so the text and the number cannot straddle midnight.
void dater(RunState& st, char (&text)[11], int& number) {
  ClockDate d = clock_date(st);
  date_text(d, text);
  lostr(std::span<char>(text + 4, 2));
  number = date_number(d);
}

}  // namespace sequr
