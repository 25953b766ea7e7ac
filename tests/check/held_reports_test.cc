// Tests of a check job's reports held as values and merged in its turn.
#include "check/held_reports.h"

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace sequr {
namespace {

// A job's reports before its turn: held, then rendered as the file's in its turn, with
// the lines of the slices before added, the once-a-run warnings the file has given
// dropped, and the findings a first check wrote not given again.
TEST(HeldReportsTest, MergedInTheJobsTurn) {
  std::ostringstream console;
  CheckOut out(console);
  InOrder order(4, 4, [](const InOrder::Texts&) {});
  HeldBudget budget(1 << 20);
  Told told{.base = 100, .long_line = true};
  std::uint64_t ticket = 0;
  ASSERT_TRUE(order.next([] { return true; }, ticket));  // ticket 0, never finished here
  ASSERT_TRUE(order.next([] { return true; }, ticket));
  HeldReports held(order, ticket, out, "big\\x0a.x4", told, 1 << 20, budget);
  held.resume_after(2);
  held.put(Report::at(ReportKey::kFinding, 2, "written by the first check"));
  held.put(Report::at(ReportKey::kFinding, 3, "columns 67-79 changed"));
  held.put(Report::at(ReportKey::kLongLine, 4));
  held.put(Report::at(ReportKey::kSequence, 5, "warning: sequence"));
  held.put(Report::at(ReportKey::kSequence, 6, "warning: sequence again"));
  held.put(Report::at(ReportKey::kAfterClosing, 9, {}, 8));
  held.put(Report::failure("d\n", "read", "Is a directory"));
  held.put(Report::at(ReportKey::kInput, 9, "refused"));
  EXPECT_EQ(held.refused(), 9u);
  EXPECT_EQ(console.str(), "");  // not its turn: nothing written
  const InOrder::Texts t = held.texts();
  EXPECT_EQ(t.out, "big\\x0a.x4:103: columns 67-79 changed\n");
  EXPECT_EQ(t.err,
            "sequr: big\\x0a.x4:105: warning: sequence\n"
            "sequr: big\\x0a.x4:109: warning: what follows the closing record of line 108 is "
            "not in the output\n"
            "sequr: d\\x0a: read: Is a directory\n"
            "sequr: big\\x0a.x4:109: refused\n");
  EXPECT_TRUE(told.sequence);
}

// In its turn a job writes its findings straight out, those it held first; the other
// reports wait for its end. A file whose result is known tells nothing more.
TEST(HeldReportsTest, StraightOutInTheJobsTurn) {
  std::ostringstream console;
  CheckOut out(console);
  InOrder order(4, 4, [](const InOrder::Texts&) {});
  HeldBudget budget(1 << 20);
  Told told;
  std::uint64_t ticket = 0;
  ASSERT_TRUE(order.next([] { return true; }, ticket));
  HeldReports held(order, ticket, out, "f.x4", told, 1 << 20, budget);
  held.put(Report::at(ReportKey::kLongLine, 1));
  held.put(Report::at(ReportKey::kFinding, 2, "a"));
  held.put(Report::at(ReportKey::kFinding, 3, "b"));
  EXPECT_EQ(held.written_through(), 3u);
  held.flush_straight();
  EXPECT_EQ(console.str(), "f.x4:2: a\nf.x4:3: b\n");
  told.done = true;
  held.put(Report::at(ReportKey::kFinding, 4, "c"));
  const InOrder::Texts t = held.texts();
  EXPECT_EQ(console.str(), "f.x4:2: a\nf.x4:3: b\n");
  EXPECT_EQ(t.out + t.err, "");
}

// Findings of columns 67-79 alone are held as what differs from the one before and
// written from one line kept made; held until after the job's turn, until its turn, or
// written straight from the middle of them on, and mixed with other findings, each comes
// out as rendered from its own text: carries over many digits in the identification and
// in the line's number, a new entry, lines far apart, a line before the one held last,
// texts of that form with bytes that need escapes, the same line twice; under a short
// name and a long one, over more than one block written out.
TEST(HeldReportsTest, FindingsOfTheIdentificationHeldShort) {
  const auto ident = [](std::string_view was, std::string_view now) {
    return "columns 67-79 \"" + std::string(was) + "\" would be \"" + std::string(now) + "\"";
  };
  // Each finding, and whether it comes as the comparison gives one of columns 67-79
  // alone (its text of that form).
  struct Finding {
    std::uint64_t line;
    std::string text;
    bool ident = true;
  };
  std::vector<Finding> findings = {
      {1, ident("12345001    1", "12345001    2")},
      {2, ident("12345001    2", "12345001    3")},
      {3, ident("12345001    9", "12345001   10")},
      {4, ident("12345001 9999", "12345001 1000")},
      {4, ident("12345001 9999", "12345001 1000")},
      {89, ident("12345001    1", "12345001    2")},
      {90, ident("12345001    2", "12345001    3")},
      {91, ident("12345001    3", "12345001    4")},
      {300, ident("Z9999002   12", "A0001  1    1")},
      {300, "columns 1-11 \"a\" would be \"b\"", false},
      {70000, ident("12345001\t   1", "12345001\t   2")},
      {70001, ident("             ", "1234500100001")},
      {69999, ident("1234500100001", "1234500100001")},
      {70002, ident("1\"\\\x7f"
                    "45001   1",
                    "1\"\\\x7f"
                    "45001   2")},
      {std::uint64_t{1} << 40, ident("12345001    2", "12345001    3")},
      {(std::uint64_t{1} << 40) + 1, ident("columns 67-7", "9 \"x\" would"), false},
      {(std::uint64_t{1} << 40) + 2, ident("12345001    3", "12345001    4")},
  };
  for (int n = 1; n <= 3000; ++n) {
    const std::string seq = std::to_string(n);
    const std::string next = std::to_string(n + 1);
    findings.push_back(
        {findings.back().line + 1, ident("12345001" + std::string(5 - seq.size(), ' ') + seq,
                                         "12345001" + std::string(5 - next.size(), ' ') + next)});
  }
  const std::string long_name = "d/" + std::string(200, 'n') + ".x4";
  for (const std::string& name : {std::string("f.x4"), long_name})
    for (const std::size_t turn_at : {findings.size() + 1, findings.size(), findings.size() / 2}) {
      SCOPED_TRACE(testing::Message() << name.size() << " " << turn_at);
      std::string expected;
      for (const Finding& f : findings) render_finding(expected, name, f.line + 10, f.text);
      std::ostringstream console;
      CheckOut out(console);
      InOrder order(4, 4, [](const InOrder::Texts&) {});
      HeldBudget budget(1 << 20);
      Told told{.base = 10};
      std::uint64_t ticket = 0;
      ASSERT_TRUE(order.next([] { return true; }, ticket));  // ticket 0: finished at turn_at
      ASSERT_TRUE(order.next([] { return true; }, ticket));
      HeldReports held(order, ticket, out, name, told, 1 << 20, budget);
      for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i == turn_at) order.finish(0, {});
        Report r = Report::at(ReportKey::kFinding, findings[i].line, findings[i].text);
        r.ident = findings[i].ident;
        held.put(r);
      }
      if (turn_at == findings.size()) order.finish(0, {});
      const InOrder::Texts t = held.texts();
      EXPECT_EQ(console.str() + t.out, expected);
      EXPECT_EQ(turn_at <= findings.size() ? t.out : console.str(), "");
    }
}

}  // namespace
}  // namespace sequr
