// Tests of the numeric-line test: which first fields of a COMMON or DATA line read as
// a single-precision real, and so end the heading lines of the section.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "resequence/number_field.h"

namespace sequr {
namespace {

struct Case {
  std::string_view field;  // columns 1-11 (shorter ones are padded below)
  bool number;
};

const Case kCases[] = {
    // Blanks anywhere are skipped; an all-blank field is zero.
    {"", true},
    {"           ", true},
    {"        1.5", true},
    {"1.5        ", true},
    {" 1 2 . 5 ", true},
    {"- 1.5", true},
    {"1.5 E 3", true},
    {"12345678901", true},
    // Sign, digits, at most one point.
    {"+7", true},
    {"-7", true},
    {".5", true},
    {"5.", true},
    {"-.5", true},
    {"0", true},
    {"1.2.3", false},
    {"..5", false},
    {"+-5", false},
    {"--5", false},
    // Exponents: E, D or Q in either case with an optionally signed integer, or a sign
    // directly followed by an integer.
    {"1.5E3", true},
    {"1.5e-3", true},
    {"1.5D+03", true},
    {"1.5d3", true},
    {"1.5Q3", true},
    {"1.5q-3", true},
    {"1.5-3", true},
    {"1.5+3", true},
    {"-1.5-3", true},
    {"1E5", true},
    {".5E1", true},
    {"1.5X3", false},
    {"1.5F3", false},
    {"1.5E3.0", false},
    {"1.5E3E2", false},
    {"1.5-3-2", false},
    {"1.5E+-3", false},
    // A number needs a digit before its exponent, and the exponent a digit after it.
    {"+", false},
    {"-", false},
    {".", false},
    {"-.", false},
    {"E5", false},
    {".E5", false},
    {"-E5", false},
    {"1.0E", false},
    {"1.0E+", false},
    {"1.0E-", false},
    {"1.0-", false},
    {"1.0+", false},
    // INF and NAN in either case, optionally signed, followed only by blanks.
    {"INF", true},
    {"inf", true},
    {"Nan", true},
    {"-INF", true},
    {"+nan", true},
    {"  -INF     ", true},
    {"INFX", false},
    {"INF 1", false},
    {"IN", false},
    {"INFINITY", false},
    {"NANA", false},
    // Other characters.
    {"1,5", false},
    {"1/2", false},
    {"(1)", false},
    {"$1", false},
    {"1.5\t", false},
    {"ENERGY", false},
    // Magnitude: up to the largest single-precision real after rounding.
    {"3.4E38", true},
    {"-3.4E38", true},
    {"3.4028234E38", true},
    {"3.4028235E38", true},   // rounds to the largest real
    {"3.4028236E38", false},  // rounds past it
    {"3.5E38", false},
    {"-3.5E38", false},
    {"1E39", false},
    {"340.E36", true},
    {"350.E36", false},
    {".0034E41", true},
    {".0035E41", false},
    {"1E38", true},
    {"1E-45", true},  // underflow is still a number
    {"1E-99", true},
    {"1E-999999", true},
    {"0E999999", true},
    {"0.000E99", true},
    {"1E999999", false},
    {"1-999999", true},
};

TEST(NumberFieldTest, ClassifiesFirstFields) {
  for (const Case& c : kCases) {
    std::string field(c.field);
    if (field.size() < 11) field.resize(11, ' ');
    SCOPED_TRACE("field \"" + field + "\"");
    EXPECT_EQ(is_number_field(field), c.number);
  }
}

// Texts longer than a field: huge exponents saturate, long digit strings keep their
// magnitude, and nothing overflows on the way.
TEST(NumberFieldTest, LongTextsKeepTheirMagnitude) {
  const struct {
    std::string text;
    bool number;
  } cases[] = {
      {"1E999999999999999999999999", false},
      {"1E-999999999999999999999999", true},
      {"0E999999999999999999999999", true},
      {"3" + std::string(38, '0'), true},   // 3 x 10^38
      {"4" + std::string(38, '0'), false},  // 4 x 10^38
      {std::string(200, '0') + "1", true},
      {"0." + std::string(200, '0') + "1E230", true},   // 10^29
      {"0." + std::string(200, '0') + "1E240", false},  // 10^39
      // The boundary needs the digits past the first few dozen: the half-way point
      // between the largest real and the next power of two, then just below it.
      {"340282356779733661637539395458142568448", false},
      {"340282356779733661637539395458142568447." + std::string(30, '9'), true},
      {"340282356779733661637539395458142568447." + std::string(30, '9') + "E0", true},
      {"1" + std::string(300, '0') + "E-262", true},   // 10^38
      {"1" + std::string(300, '0') + "E-261", false},  // 10^39
      {std::string(300, '1') + ".5.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(is_number_field(c.text), c.number);
  }
}

}  // namespace
}  // namespace sequr
