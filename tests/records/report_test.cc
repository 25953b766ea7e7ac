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
