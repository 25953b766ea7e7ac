// Tests of a check job's reports held as values and merged in its turn.
#include "check/held_reports.h"

#include <sstream>
#include <string>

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

// A job told the lines before it renders its findings as they come; in its turn the
// number is checked against the file's: right, they are written as rendered; wrong, none
// is written, held or straight, and the job says so (its slice is checked again).
TEST(HeldReportsTest, FindingsRenderedOnAKnownBaseAreCheckedInTheTurn) {
  for (const std::uint64_t known : {std::uint64_t{100}, std::uint64_t{99}}) {
    SCOPED_TRACE(known);
    std::ostringstream console;
    CheckOut out(console);
    InOrder order(4, 4, [](const InOrder::Texts&) {});
    HeldBudget budget(1 << 20);
    Told told{.base = 100};
    std::uint64_t ticket = 0;
    ASSERT_TRUE(order.next([] { return true; }, ticket));  // ticket 0: finished below
    ASSERT_TRUE(order.next([] { return true; }, ticket));
    HeldReports held(order, ticket, out, "f.x4", told, 1 << 20, budget);
    held.know_base(known);
    held.put(Report::at(ReportKey::kFinding, 2, "a"));
    held.put(Report::at(ReportKey::kLongLine, 3));
    order.finish(0, {});  // the job's turn
    held.put(Report::at(ReportKey::kFinding, 4, "b"));
    const bool wrong = known != told.base;
    EXPECT_EQ(held.misnumbered(), wrong);
    const InOrder::Texts t = held.texts();
    EXPECT_EQ(console.str() + t.out, wrong ? "" : "f.x4:102: a\nf.x4:104: b\n");
    EXPECT_EQ(held.written_through(), wrong ? 0u : 4u);
    EXPECT_NE(t.err, "");  // the warning is no finding: told either way
  }
}

}  // namespace
}  // namespace sequr
