// Tests of put_int: right-justified integer fields, asterisks on overflow, and nothing
// written outside the field.
#include "records/fields.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace sequr {
namespace {

TEST(FieldsTest, PutInt) {
  struct Case {
    int width;
    std::int64_t value;
    std::string want;
  };
  const Case kCases[] = {
      {5, 0, "    0"},
      {5, 42, "   42"},
      {5, 99999, "99999"},
      {5, 100000, "*****"},
      {5, -1, "   -1"},
      {5, -9999, "-9999"},
      {5, -10000, "*****"},  // the sign needs a column too
      {3, 999, "999"},
      {3, 1000, "***"},
      {1, 7, "7"},
      {1, -1, "*"},
      {8, 12345678, "12345678"},
      {11, std::numeric_limits<std::int32_t>::min(), "-2147483648"},
      {20, std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {19, std::numeric_limits<std::int64_t>::min(), std::string(19, '*')},
      {19, std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width));
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    put_int(buf + 1, c.width, c.value);
    EXPECT_EQ(std::string(buf + 1, static_cast<std::size_t>(c.width)), c.want);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(buf[1 + c.width], '#');
  }
}

}  // namespace
}  // namespace sequr
