// Tests of the run date: the banner text, the upper-case text and the date number
// of fixed instants in chosen time zones.
#include "setup/run_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "support/system.h"

namespace sequr {
namespace {

template <std::time_t T>
std::time_t at() {
  return T;
}

// Sets TZ for one test and puts the previous value back.
class RunDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    testing::set_env("TZ", saved_ ? saved_->c_str() : nullptr);
    tzset();
  }
  static void set_tz(const char* tz) {
    testing::set_env("TZ", tz);
    tzset();
  }

  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  RunState st_{in_, out_, err_};

 private:
  std::optional<std::string> saved_;
};

struct DateCase {
  const char* what;
  Clock clock;
  const char* tz;
  std::string_view text;   // dater
  std::string_view upper;  // date_20
  int number;
  int month, day, year;
};

const DateCase kCases[] = {
    {"day below 10", at<1328097600>, "UTC0", "01-Feb-2012", "01-FEB-2012", 20120201, 2, 1,
     2012},
    {"last day of a year", at<1293796800>, "UTC0", "31-Dec-2010", "31-DEC-2010", 20101231,
     12, 31, 2010},
    {"5 January 2011", at<1294185600>, "UTC0", "05-Jan-2011", "05-JAN-2011", 20110105, 1, 5,
     2011},
    // 03:00 UTC on 1 January 2011 is still 31 December five hours west.
    {"local date behind UTC", at<1293850800>, "EST5", "31-Dec-2010", "31-DEC-2010", 20101231,
     12, 31, 2010},
    // 22:00 UTC on 31 December 2010 is already 1 January nine hours east.
    {"local date ahead of UTC", at<1293832800>, "JST-9", "01-Jan-2011", "01-JAN-2011",
     20110101, 1, 1, 2011},
    {"year below 1000", at<-30636100800>, "UTC0", "07-Mar-0999", "07-MAR-0999", 9990307, 3, 7,
     999},
};

TEST_F(RunDateTest, TextAndNumberOfTheLocalDate) {
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    set_tz(c.tz);
    st_.clock = c.clock;

    char text[11];
    int number = -1;
    dater(st_, text, number);
    EXPECT_EQ(std::string_view(text, 11), c.text);
    EXPECT_EQ(number, c.number);

    char upper[11];
    date_20(st_, upper);
    EXPECT_EQ(std::string_view(upper, 11), c.upper);

    int month = -1, day = -1, year = -1, number20 = -1;
    idate_20(st_, month, day, year, number20);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(number20, c.number);
  }
}

TEST_F(RunDateTest, EveryMonthAbbreviation) {
  set_tz("UTC0");
  // The 15th of each month of 2011 at noon UTC.
  static constexpr Clock kMidMonth[] = {
      at<1295092800>, at<1297771200>, at<1300190400>, at<1302868800>,
      at<1305460800>, at<1308139200>, at<1310731200>, at<1313409600>,
      at<1316088000>, at<1318680000>, at<1321358400>, at<1323950400>};
  const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    SCOPED_TRACE(kNames[m]);
    st_.clock = kMidMonth[m];
    char text[11];
    int number = 0;
    dater(st_, text, number);
    EXPECT_EQ(std::string_view(text, 11), "15-" + std::string(kNames[m]) + "-2011");
    EXPECT_EQ(number, 20110015 + (m + 1) * 100);
  }
}

}  // namespace
}  // namespace sequr
