// Tests of the form of a mended line: which of the record's columns it takes, and how
// wide it is, for the forms lines come in.
#include "fix/mend.h"

#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace sequr {
namespace {

// 80 blank columns with texts placed at 1-based columns.
std::string at(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string s(kLineCols, ' ');
  // Columns count from 1 and string positions from 0, hence col - 1: a text at column 67 starts at
  // position 66. Later texts overwrite earlier ones where they overlap.
  for (const auto& [col, text] : texts)
    s.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  // A text that runs past the last column makes the string longer, so it is cut back to the line's
  // width here.
  return s.substr(0, kLineCols);
}

std::string trimmed(std::string s) {
  // On an all-blank string find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
  // empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The record goes in as a bare pointer with no length, so it must hold all its columns: build it
// with at(), never with trimmed().
std::string mended(const std::string& old, const std::string& record) {
  char out[kMendedMax];
  const std::size_t n = mend(old, record.data(), out);
  // The length returned, not a terminating NUL, says where the mended line ends; trailing blanks
  // stay in the result.
  return std::string(out, n);
}

struct FormCase {
  const char* what;
  std::string old;
  std::string record;
  // Compared whole, so trailing blanks and the width count as much as the text.
  std::string want;
};

// The lines and records the cases share.
const std::string kBibOld = at({{1, "BIB"}, {22, "5"}, {32, "10"}});
// The 13 digits from column 67 fill columns 67-79 and leave column 80 blank.
const std::string kBibNew = at({{1, "BIB"}, {22, "6"}, {32, "10"}, {67, "1234500100002"}});
// What kBibNew holds with columns 67-79 blank, still 80 columns wide.
const std::string kBibText = at({{1, "BIB"}, {22, "6"}, {32, "10"}});
const std::string kSubent = at({{1, "SUBENT"}, {15, "12345002"}});
// The date takes columns 26-33, so a trimmed line grows from 22 columns to 33.
const std::string kSubentDated =
    at({{1, "SUBENT"}, {15, "12345002"}, {26, "20261231"}, {67, "1234500200000"}});
const std::string kEndbibNew = at({{1, "ENDBIB"}, {21, "12"}, {33, "0"}, {67, "1234500100015"}});
// The second count is left blank, so the line ends at column 22; with the 0 of kEndbibZero it ends
// at column 33.
const std::string kEndbib = trimmed(at({{1, "ENDBIB"}, {21, "12"}}));
const std::string kEndbibZero = trimmed(at({{1, "ENDBIB"}, {21, "12"}, {33, "0"}}));

TEST(MendTest, KeepsTheFormOfTheLine) {
  // Widths follow from the old line: 33 columns of text and 5 blanks give 38 again, while 22 and 2
  // blanks give way to the 33 the dated record needs. A tab counts up to its stop: "ENDBIB" and a
  // tab reach column 8, so two blanks follow the word.
  const FormCase cases[] = {
      {"a trimmed line stays trimmed, without an identification", trimmed(kBibOld), kBibNew,
       trimmed(kBibText)},
      {"an 80-column line with an identification takes the new one",
       at({{1, "BIB"}, {22, "5"}, {32, "10"}, {67, "1234500100001"}}), kBibNew, kBibNew},
      {"an 80-column line without one keeps its width and blank columns 67-79", kBibOld, kBibNew,
       kBibText},
      {"an identification and a flag in column 80",
       at({{1, "BIB"}, {22, "5"}, {32, "10"}, {67, "1234500100001"}, {80, "X"}}),
       at({{1, "BIB"}, {22, "6"}, {32, "10"}, {67, "1234500100002"}, {80, "X"}}),
       at({{1, "BIB"}, {22, "6"}, {32, "10"}, {67, "1234500100002"}, {80, "X"}})},
      {"a blank count field stays blank where the record holds 0",
       trimmed(at({{1, "ENDBIB"}, {22, "9"}})), kEndbibNew, kEndbib},
      {"a blank count field takes a count that is not 0", "ENDBIB",
       at({{1, "ENDBIB"}, {22, "7"}, {33, "0"}}), trimmed(at({{1, "ENDBIB"}, {22, "7"}}))},
      {"a count of 0 replaces a count that is not blank",
       trimmed(at({{1, "ENDBIB"}, {21, "12"}, {33, "3"}})), kEndbibNew, kEndbibZero},
      {"a SUBENT line gains the run date and grows", trimmed(kSubent), kSubentDated,
       trimmed(at({{1, "SUBENT"}, {15, "12345002"}, {26, "20261231"}}))},
      {"a line with trailing blanks keeps its width, blanks padding it", trimmed(kBibOld) + "     ",
       kBibNew, trimmed(kBibText) + "     "},
      {"a line with trailing blanks grows to what the record holds", trimmed(kSubent) + "  ",
       kSubentDated, trimmed(at({{1, "SUBENT"}, {15, "12345002"}, {26, "20261231"}}))},
      {"a tab: the record's columns are written", "BIB\t        5\t        10", kBibNew,
       trimmed(kBibText)},
      {"a count field read with the tabs expanded is not blank: it takes the 0",
       "ENDBIB\t\t\t    12", kEndbibNew, kEndbibZero},
      {"a tab at the end of the line: its blanks are trailing blanks", "ENDBIB\t",
       at({{1, "ENDBIB"}, {33, "0"}}), "ENDBIB  "},
      {"what stood past column 80 goes", kBibNew.substr(0, 66) + "1234500100001 TRAILER", kBibNew,
       kBibNew},
      {"past column 80 without an identification",
       trimmed(kBibOld) + std::string(80 - trimmed(kBibOld).size(), ' ') + "junk", kBibNew,
       kBibText},
      {"an empty line takes the record trimmed", "", kBibNew, trimmed(kBibText)},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mended(c.old, c.record), c.want);
  }
}

// A closing record added after the last line takes the form of that line.
TEST(MendTest, AddedRecordTakesTheFormOfTheLastLine) {
  const std::string closing = at({{1, "ENDTRANS"}, {22, "3"}, {33, "0"}, {67, "9999999999999"}});
  char out[kMendedMax];
  // The last line has 22 columns and nothing from column 67, so the closing record comes out
  // trimmed, at 33 columns, without its nines.
  std::size_t n = added_form("ENDENTRY            14", closing.data(), out);
  EXPECT_EQ(std::string(out, n), trimmed(at({{1, "ENDTRANS"}, {22, "3"}, {33, "0"}})));
  const std::string last = at({{1, "ENDENTRY"}, {21, "14"}, {67, "1234599999999"}});
  // With columns 67-79 filled in the last line, the record keeps its own nines there, not the last
  // line's digits. The buffer can be used again because the first result was already compared.
  n = added_form(last, closing.data(), out);
  EXPECT_EQ(std::string(out, n), closing);
}

}  // namespace
}  // namespace sequr
