// Tests of the run date: where it comes from (--date, SOURCE_DATE_EPOCH, the local clock
// in chosen time zones), the values refused, and its banner text, upper-case text and
// number.
#include "setup/run_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "records/run_end.h"
#include "support/system.h"

namespace sequr {
namespace {

// Checks the run date by giving each test a fixed clock and time zone and calling dater, which
// yields the date as 11 characters of text and as a number such as 20120201. The first test passes
// that number on to date_20 and idate_20, so the three routines must agree on its layout. The last
// test goes through the sources in order of precedence and expects a refused value to end the run
// with RunEnd and a message on the error stream. The time is a template argument of at, so each
// instantiation is a plain function without stored state.
template <std::time_t T>
std::time_t at() {
  return T;
}

// Sets TZ and SOURCE_DATE_EPOCH for one test and puts the previous values back.
class RunDateTest : public ::testing::Test {
 protected:
  // Both values are copied into strings, because a pointer from getenv may not survive the next
  // change to the environment. SOURCE_DATE_EPOCH is then removed, as an inherited value would be
  // used in place of the test's clock.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) saved_epoch_ = epoch;
    testing::set_env("SOURCE_DATE_EPOCH", nullptr);
  }
  // An empty optional becomes nullptr, so a variable that was unset before the test is removed
  // again, not left with an empty value.
  void TearDown() override {
    testing::set_env("TZ", saved_tz_ ? saved_tz_->c_str() : nullptr);
    testing::set_env("SOURCE_DATE_EPOCH", saved_epoch_ ? saved_epoch_->c_str() : nullptr);
    tzset();
  }
  // The C library keeps its own record of the zone, so tzset follows the change of TZ before a
  // local time is asked for.
  static void set_tz(const char* tz) {
    testing::set_env("TZ", tz);
    tzset();
  }

  // The streams are declared before st_ because members are built in order of declaration and st_
  // is initialized with them.
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  RunState st_{in_, out_, err_};

 private:
  std::optional<std::string> saved_tz_;
  std::optional<std::string> saved_epoch_;
};

struct DateCase {
  const char* what;
  Clock clock;
  // In this POSIX form the number is what must be added to local time to reach UTC, so a positive
  // one lies west: EST5 is behind UTC and JST-9 ahead of it.
  const char* tz;
  std::string_view text;   // dater
  std::string_view upper;  // date_20
  // Year * 10000 + month * 100 + day. 7 March 999 gives 9990307, only seven digits, while both
  // texts pad the year to 0999.
  int number;
  int month, day, year;
};

const DateCase kCases[] = {
    {"day below 10", at<1328097600>, "UTC0", "01-Feb-2012", "01-FEB-2012", 20120201, 2, 1, 2012},
    {"last day of a year", at<1293796800>, "UTC0", "31-Dec-2010", "31-DEC-2010", 20101231, 12, 31,
     2010},
    {"5 January 2011", at<1294185600>, "UTC0", "05-Jan-2011", "05-JAN-2011", 20110105, 1, 5, 2011},
    // 03:00 UTC on 1 January 2011 is still 31 December five hours west.
    {"local date behind UTC", at<1293850800>, "EST5", "31-Dec-2010", "31-DEC-2010", 20101231, 12,
     31, 2010},
    // 22:00 UTC on 31 December 2010 is already 1 January nine hours east.
    {"local date ahead of UTC", at<1293832800>, "JST-9", "01-Jan-2011", "01-JAN-2011", 20110101, 1,
     1, 2011},
    {"year below 1000", at<-30636100800>, "UTC0", "07-Mar-0999", "07-MAR-0999", 9990307, 3, 7, 999},
};

TEST_F(RunDateTest, TextAndNumberOfTheLocalDate) {
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    set_tz(c.tz);
    st_.clock = c.clock;

    // Exactly the length of 01-Feb-2012, with no room for a terminating null, so the views below
    // are given their length.
    char text[11];
    int number = -1;
    dater(st_, 0, text, number);
    EXPECT_EQ(std::string_view(text, 11), c.text);
    EXPECT_EQ(number, c.number);

    char upper[11];
    // Takes the number dater has just produced, not the one in the table, so a wrong number shows
    // in the upper-case text too.
    date_20(number, upper);
    EXPECT_EQ(std::string_view(upper, 11), c.upper);

    // No row expects -1, so an output that idate_20 leaves unset fails its comparison.
    int month = -1, day = -1, year = -1, number20 = -1;
    idate_20(number, month, day, year, number20);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(number20, c.number);
  }
}

TEST_F(RunDateTest, EveryMonthAbbreviation) {
  set_tz("UTC0");
  // The 15th of each month of 2011 at noon UTC.
  static constexpr Clock kMidMonth[] = {at<1295092800>, at<1297771200>, at<1300190400>,
                                        at<1302868800>, at<1305460800>, at<1308139200>,
                                        at<1310731200>, at<1313409600>, at<1316088000>,
                                        at<1318680000>, at<1321358400>, at<1323950400>};
  // Matched by index with kMidMonth: both must stay in calendar order.
  const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    SCOPED_TRACE(kNames[m]);
    st_.clock = kMidMonth[m];
    char text[11];
    int number = 0;
    dater(st_, 0, text, number);
    EXPECT_EQ(std::string_view(text, 11), "15-" + std::string(kNames[m]) + "-2011");
    // m counts from 0, so January gives 20110015 + 100 = 20110115 and December 20110015 + 1200 =
    // 20111215.
    EXPECT_EQ(number, 20110015 + (m + 1) * 100);
  }
}

// Where the run date comes from, and the values refused. The clock (2010-04-08 12:00 UTC)
// and TZ (nine hours east) would give 08-Apr-2010 wherever they were asked.
struct SourceCase {
  const char* what;
  const char* option;     // the --date value; nullptr: no --date
  const char* epoch;      // SOURCE_DATE_EPOCH; nullptr: unset
  std::string_view text;  // the banner text; "": refused
  int number;
  // A null pointer marks a row whose value is accepted. A refused row needs an option or an epoch,
  // because the expected message quotes it.
  const char* refused_by;  // the source the refusal names
};

// Neighbouring seconds pin the day boundaries: 951868799 is still 29 February 2000 in UTC and
// 951868800 is 1 March. Nine hours east both fall on 1 March, so the first also shows that the
// local zone is not applied. An empty SOURCE_DATE_EPOCH falls back to the clock, whereas an empty
// --date is refused.
const SourceCase kSources[] = {
    {"the clock alone", nullptr, nullptr, "08-Apr-2010", 20100408, nullptr},
    {"--date", "2011-05-06", nullptr, "06-May-2011", 20110506, nullptr},
    {"--date on a leap day", "2000-02-29", nullptr, "29-Feb-2000", 20000229, nullptr},
    {"--date first day of 1000", "1000-01-01", nullptr, "01-Jan-1000", 10000101, nullptr},
    {"--date last day of 9999", "9999-12-31", nullptr, "31-Dec-9999", 99991231, nullptr},
    // 00:30 UTC on 1 January 2010: 31 December 2009 in the local zone, which is ignored.
    {"SOURCE_DATE_EPOCH in UTC", nullptr, "1262305800", "01-Jan-2010", 20100101, nullptr},
    {"SOURCE_DATE_EPOCH 0", nullptr, "0", "01-Jan-1970", 19700101, nullptr},
    {"SOURCE_DATE_EPOCH leading zeros", nullptr, "0001262305800", "01-Jan-2010", 20100101, nullptr},
    {"SOURCE_DATE_EPOCH last second of a leap day", nullptr, "951868799", "29-Feb-2000", 20000229,
     nullptr},
    {"SOURCE_DATE_EPOCH first second of March 2000", nullptr, "951868800", "01-Mar-2000", 20000301,
     nullptr},
    {"SOURCE_DATE_EPOCH last second of the leap year 2000", nullptr, "978307199", "31-Dec-2000",
     20001231, nullptr},
    {"SOURCE_DATE_EPOCH first second of 2001", nullptr, "978307200", "01-Jan-2001", 20010101,
     nullptr},
    {"SOURCE_DATE_EPOCH last second of 2100", nullptr, "4133980799", "31-Dec-2100", 21001231,
     nullptr},
    {"SOURCE_DATE_EPOCH last second of 9999", nullptr, "253402300799", "31-Dec-9999", 99991231,
     nullptr},
    {"SOURCE_DATE_EPOCH empty is as unset", nullptr, "", "08-Apr-2010", 20100408, nullptr},
    {"--date wins over SOURCE_DATE_EPOCH", "2011-05-06", "1262305800", "06-May-2011", 20110506,
     nullptr},
    {"--date wins over a malformed SOURCE_DATE_EPOCH", "2011-05-06", "abc", "06-May-2011", 20110506,
     nullptr},
    {"--date 30 February", "2010-02-30", nullptr, "", 0, "--date"},
    {"--date 29 February of a year not leap", "1900-02-29", nullptr, "", 0, "--date"},
    {"--date month 13", "2011-13-01", nullptr, "", 0, "--date"},
    {"--date day 0", "2011-05-00", nullptr, "", 0, "--date"},
    {"--date year below 1000", "0999-12-31", nullptr, "", 0, "--date"},
    {"--date one-digit month", "2011-5-06", nullptr, "", 0, "--date"},
    {"--date trailing text", "2011-05-06x", nullptr, "", 0, "--date"},
    {"--date other separators", "2011/05/06", nullptr, "", 0, "--date"},
    {"--date signed year", "+011-05-06", nullptr, "", 0, "--date"},
    {"--date letters", "abc", nullptr, "", 0, "--date"},
    {"--date empty", "", nullptr, "", 0, "--date"},
    {"SOURCE_DATE_EPOCH letters", nullptr, "abc", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH negative", nullptr, "-5", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH plus sign", nullptr, "+5", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH exponent", nullptr, "1e9", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH trailing text", nullptr, "12x", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH blank before", nullptr, " 5", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH past 9999", nullptr, "253402300800", "", 0, "SOURCE_DATE_EPOCH"},
    {"SOURCE_DATE_EPOCH past 64 bits", nullptr, "99999999999999999999999", "", 0,
     "SOURCE_DATE_EPOCH"},
};

TEST_F(RunDateTest, SourcesInOrderAndValuesRefused) {
  set_tz("JST-9");
  // Noon UTC is 21:00 in this zone, still 8 April.
  st_.clock = at<1270728000>;
  for (const SourceCase& c : kSources) {
    SCOPED_TRACE(c.what);
    // Set for every row, with nullptr removing it, so that no row inherits the epoch of the one
    // before.
    testing::set_env("SOURCE_DATE_EPOCH", c.epoch);
    err_.str("");
    char text[11] = "unchanged";
    int number = -1;
    int status = kOk;
    try {
      // date_option runs while the arguments are evaluated, so a refused --date throws before
      // dater is entered. A null option passes 0, which leaves dater to look at SOURCE_DATE_EPOCH
      // and then the clock.
      dater(st_, c.option ? date_option(st_, c.option) : 0, text, number);
    } catch (const RunEnd& end) {
      status = end.status;
    }
    if (c.refused_by == nullptr) {
      EXPECT_EQ(status, kOk) << err_.str();
      EXPECT_EQ(std::string_view(text, 11), c.text);
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(err_.str(), "");
    } else {
      // The option is taken first, in line with its precedence over the epoch.
      const std::string value = c.option ? c.option : c.epoch;
      EXPECT_EQ(status, kSystemError);
      // rfind with position 0 can match only at the start, so this tests a prefix such as sequr:
      // --date "abc": and leaves the reason after it open.
      EXPECT_EQ(err_.str().rfind("sequr: " + std::string(c.refused_by) + " \"" + value + "\": ", 0),
                0u)
          << err_.str();
      // A refusal must leave the caller's number as it was.
      EXPECT_EQ(number, -1);
    }
  }
}

}  // namespace
}  // namespace sequr
