// Tests of the reports' lines: each kind's form, and names shown safely in a line.
#include "records/report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sequr {
namespace {

TEST(ReportTest, EachKindRendersItsLine) {
  struct Case {
    Report report;
    std::string want;
  };
  const std::vector<Case> cases = {
      {Report::failure("m.x4", "open", "No such file"), "sequr: m.x4: open: No such file\n"},
      {Report::at(ReportKey::kInput, 7, "end of input"), "sequr: a.x4:7: end of input\n"},
      {Report::at(ReportKey::kLongLine, 3),
       "sequr: a.x4:3: warning: line longer than 80 characters; the columns after 80 are "
       "ignored (only the first such line is reported)\n"},
      {Report::at(ReportKey::kAfterClosing, 12, {}, 10),
       "sequr: a.x4:12: warning: what follows the closing record of line 10 is not in the "
       "output\n"},
      {Report::at(ReportKey::kFinding, 18446744073709551615u, "x"),
       "a.x4:18446744073709551615: x\n"},
  };
  for (const Case& c : cases) {
    std::string s = "before\n";
    render(s, c.report, "a.x4");
    EXPECT_EQ(s, "before\n" + c.want);
  }
}

// Findings one after the other, each number as it stands whatever came before (a line
// after the one before, carried over into more digits, or any other), and lines longer
// than those of nearly every finding.
TEST(ReportTest, FindingsInARowKeepTheirNumbers) {
  const std::string long_text(300, 't');
  const std::string long_name(240, 'n');
  struct Case {
    std::uint64_t line;
    std::string_view name;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {8, "a.x4", "x"},        {9, "a.x4", "x"},    {10, "a.x4", "x"},
      {11, "a.x4", long_text}, {99, "a.x4", "x"},   {100, long_name, "x"},
      {101, "a.x4", "x"},      {7, "a.x4", "x"},    {999, "a.x4", "x"},
      {1000, "a.x4", "x"},     {1001, "a.x4", "x"}, {18446744073709551615u, "a.x4", "x"},
      {0, "a.x4", "x"},        {1, "a.x4", ""},     {2, "a.x4", "x"},
  };
  for (const Case& c : cases) {
    std::string s = "before\n";
    render_finding(s, c.name, c.line, c.text);
    EXPECT_EQ(s, "before\n" + std::string(c.name) + ":" + std::to_string(c.line) + ": " +
                     std::string(c.text) + "\n");
  }
}

TEST(ReportTest, NamesShownWithoutControlBytesOrBrokenCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain/a-b_c.x4", "plain/a-b_c.x4"},
      {"evil\nvictim.x4:3: x", "evil\\x0avictim.x4:3: x"},
      {"esc\x1b[31m.x4", "esc\\x1b[31m.x4"},
      {"tab\there\x7f", "tab\\there\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"\xe6\x97\xa5\xe6\x9c\xac.x4", "\xe6\x97\xa5\xe6\x9c\xac.x4"},  // well-formed UTF-8
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},  // a sequence cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(shown_name(name), want);
}

}  // namespace
}  // namespace sequr
