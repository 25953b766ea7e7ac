// The run date, read once: from --date, from SOURCE_DATE_EPOCH or from the local clock,
// then taken apart into the banner's text and the number the driver writes into the
// records it dates. The UTC date of SOURCE_DATE_EPOCH is counted here, not by the C
// runtime, so every system gives the same date for it.
#include "setup/run_date.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "records/run_end.h"
#include "records/text.h"
#include "system/platform.h"

namespace sequr {
namespace {

constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr std::string_view kEpochName = "SOURCE_DATE_EPOCH";
constexpr std::int64_t kLastEpochSecond = 253402300799;  // 9999-12-31 23:59:59 UTC
constexpr std::int64_t kDaySeconds = 86400;

ClockDate clock_form(int year, int month, int day) { return year * 10000 + month * 100 + day; }

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// The date days after 1 January 1970, counted a year and then a month at a time.
ClockDate date_after_epoch(std::int64_t days) {
  int year = 1970;
  for (int length = 365; days >= length; length = leap_year(year) ? 366 : 365) {
    days -= length;
    ++year;
  }
  int month = 1;
  while (days >= month_days(year, month)) days -= month_days(year, month++);
  return clock_form(year, month, static_cast<int>(days) + 1);
}

[[noreturn]] void refuse(RunState& st, std::string_view source, std::string_view value,
                         std::string_view rule) {
  st.con_out.flush();
  st.con_err << "sequr: " << source << " \"" << value << "\": " << rule << '\n';
  st.con_err.flush();
  end_run(kSystemError);
}

// The value of the decimal digits of text, when there are only digits and at most
// limit; -1 otherwise.
std::int64_t bounded_number(std::string_view text, std::int64_t limit) {
  if (text.empty()) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > limit) return -1;
  }
  return value;
}

// The local date of st.clock in the process's time zone. A clock value the system
// cannot convert gives 1 January 1970, so the run still has a well-formed date.
ClockDate local_clock_date(RunState& st) {
  int year = 0, month = 0, day = 0;
  if (!platform::local_date(st.clock(), year, month, day)) return clock_form(1970, 1, 1);
  return clock_form(year, month, day);
}

void put_digits(char* at, int width, int value) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

ClockDate date_option(RunState& st, std::string_view value) {
  constexpr std::string_view kRule = "not a date YYYY-MM-DD of the years 1000-9999";
  if (value.size() != 10 || value[4] != '-' || value[7] != '-') refuse(st, "--date", value, kRule);
  const std::int64_t year = bounded_number(value.substr(0, 4), 9999);
  const std::int64_t month = bounded_number(value.substr(5, 2), 12);
  const std::int64_t day = bounded_number(value.substr(8, 2), 31);
  if (year < 1000 || month < 1 || day < 1 ||
      day > month_days(static_cast<int>(year), static_cast<int>(month))) {
    refuse(st, "--date", value, kRule);
  }
  return clock_form(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

ClockDate clock_date(RunState& st, ClockDate given) {
  if (given != 0) return given;
  const char* epoch = std::getenv(kEpochName.data());
  if (epoch == nullptr || *epoch == '\0') return local_clock_date(st);
  const std::int64_t seconds = bounded_number(epoch, kLastEpochSecond);
  if (seconds < 0) {
    refuse(st, kEpochName, epoch,
           "not a number of seconds since 1970-01-01 00:00 UTC from 0 to 253402300799");
  }
  return date_after_epoch(seconds / kDaySeconds);
}

void date_20(ClockDate date, char (&text)[11]) {
  int month = 0, day = 0, year = 0, number = 0;
  idate_20(date, month, day, year, number);
  put_digits(text, 2, day);
  text[2] = '-';
  kMonths.copy(text + 3, 3, static_cast<std::size_t>(3 * (month - 1)));
  text[6] = '-';
  put_digits(text + 7, 4, year);
}

void idate_20(ClockDate date, int& month, int& day, int& year, int& number) {
  year = date / 10000;
  month = date / 100 % 100;
  day = date % 100;
  number = clock_form(year, month, day);
}

// The date is read once, so the text and the number cannot straddle midnight.
void dater(RunState& st, ClockDate given, char (&text)[11], int& number) {
  const ClockDate date = clock_date(st, given);
  date_20(date, text);
  lostr(std::span<char>(text + 4, 2));
  int month = 0, day = 0, year = 0;
  idate_20(date, month, day, year, number);
}

}  // namespace sequr
