// Tests of the mender: a fixed file written from a sequence of pairs over small files,
// line ends kept (LF, CR LF, CR, none at the end), the closing record added in the
// file's form, what follows the closing record dropped, and a file changed meanwhile.
#include "fix/mender.h"

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "mender_files.h"

namespace sequr {
namespace {

using testing::MenderFiles;

// 80 blank columns with texts placed at 1-based columns.
std::string at(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string s(kLineCols, ' ');
  for (const auto& [col, text] : texts)
    s.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  return s.substr(0, kLineCols);
}

// The record of a line holding n in its N1 field, identified as sequence seq.
std::string rec(const char* key, int n, int seq) {
  std::string id = std::to_string(seq);
  id = "12345001" + std::string(5 - id.size(), '0') + id;
  return at(
      {{1, key}, {23 - static_cast<int>(std::to_string(n).size()), std::to_string(n)}, {67, id}});
}

// The fixed file the mender writes from the file holding bytes, told by calls.
struct Fixed {
  bool ok;
  std::string bytes;
  Failure failure;
};
Fixed fix(const std::string& bytes, const std::function<void(Mender&)>& calls) {
  MenderFiles f(bytes);
  EXPECT_TRUE(f.opened);
  calls(f.mender);
  const bool ok = f.mender.finish();
  const Failure failure = f.mender.failure();
  EXPECT_TRUE(f.out.close());
  return {ok, f.written(), failure};
}

TEST(MenderTest, MendsFindingsAndKeepsEveryOtherByte) {
  const std::string bib = rec("BIB", 3, 1);
  const std::string data = rec("DATA", 12, 2);
  const std::string end = rec("ENDDATA", 4, 3);
  // The lines' own endings, a finding's kept with its mended text.
  Fixed f = fix("BIB                  3\r\nDATA                11\r\nENDDATA              4\r\n",
                [&](Mender& m) {
                  m.pair(1, bib.data(), false);
                  m.pair(2, data.data(), true);
                  m.pair(3, end.data(), false);
                });
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.bytes,
            "BIB                  3\r\nDATA                12\r\nENDDATA              4\r\n");
  // CR endings, a last line without one: its mended form stays without one.
  f = fix("BIB                  3\rDATA                11\rENDDATA              5", [&](Mender& m) {
    m.pair(2, data.data(), true);
    m.pair(3, end.data(), true);
  });
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.bytes, "BIB                  3\rDATA                12\rENDDATA              4");
  // A line past column 80 longer than a block, mended; the lines around it stay.
  const std::string longer = bib.substr(0, 66) + "1234500100007" + std::string(3 * kBlockSize, 'x');
  f = fix("first line kept  \n" + longer + "\nlast\n", [&](Mender& m) {
    m.pair(2, bib.data(), true);
    m.pair(3, end.data(), false);
  });
  ASSERT_TRUE(f.ok);
  // Cut at column 80, it ends in a non-blank: the mended line is trimmed.
  EXPECT_EQ(f.bytes, "first line kept  \n" + bib.substr(0, 79) + "\nlast\n");
}

TEST(MenderTest, AddsTheMissingClosingRecord) {
  const std::string closing = rec("ENDTRANS", 1, 99999);
  const std::string closing_text = "ENDTRANS             1";
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  } cases[] = {
      {"LF lines, the last without a line end", "ENDENTRY             9\nENDENTRY            10",
       "ENDENTRY             9\nENDENTRY            10\n" + closing_text + "\n"},
      {"CR LF lines", "ENDENTRY             9\r\n",
       "ENDENTRY             9\r\n" + closing_text + "\r\n"},
      {"CR lines, the last without one", "A\rENDENTRY             9",
       "A\rENDENTRY             9\r" + closing_text + "\r"},
      {"80-column lines with an identification", rec("ENDENTRY", 9, 3) + "\n",
       rec("ENDENTRY", 9, 3) + "\n" + closing + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fixed f = fix(c.file, [&](Mender& m) { m.closing_added(closing.data()); });
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.bytes, c.want);
  }
  // No closing record made (an entry file): nothing added.
  const Fixed f = fix("ENDENTRY             9", [](Mender&) {});
  EXPECT_EQ(f.bytes, "ENDENTRY             9");
}

TEST(MenderTest, DropsWhatFollowsTheClosingRecord) {
  const std::string closing = rec("ENDTRANS", 2, 99999);
  const Fixed f =
      fix("ENDENTRY             9\nENDTRANS             1\nleft over\n\n", [&](Mender& m) {
        m.pair(2, closing.data(), true);
        m.closing_at(2);
        m.pair(3, closing.data(), true);  // past the closing record: nothing to mend
      });
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.bytes, "ENDENTRY             9\nENDTRANS             2\n");
}

// A line paired that the file no longer has: the file changed since it was checked.
TEST(MenderTest, FailsWhenAPairedLineIsMissing) {
  const std::string bib = rec("BIB", 3, 1);
  Fixed f = fix("BIB                  2\n", [&](Mender& m) { m.pair(4, bib.data(), true); });
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.failure.op, "read");
  EXPECT_EQ(f.failure.err, EIO);
  f = fix("BIB                  2\n", [&](Mender& m) { m.closing_at(3); });
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.failure.err, EIO);
}

}  // namespace
}  // namespace sequr
