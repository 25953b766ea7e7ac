// Tests of the check mode's ring of raw input lines over a file whose sections outgrow
// it: the lines it hands out are the file's, whether it held them or read them again.
#include "check/raw_lines.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"
#include "support/temp_dir.h"

namespace sequr {
namespace {

std::string numbered(std::uint64_t n) {
  char s[16];
  std::snprintf(s, sizeof s, "LINE %06llu", static_cast<unsigned long long>(n));
  return std::string(s) + std::string(InFile::kKeep - 11, ' ');
}

// The reader ahead, a held section's lines read again (peek) when the line after it comes,
// and the comparison (get) lag lines behind what is handed on, as a check asks for them;
// also over a range of the file (a slice), whose lines read again are found from where
// the first line the ring could not keep begins.
TEST(RawLinesTest, LinesAreTheFilesThroughARingThatOverflows) {
  constexpr std::uint64_t kLines = 400;
  struct Case {
    std::size_t cap;
    std::uint64_t from, to;  // the held section
    std::size_t lag;
    std::uint64_t skip = 0;  // the lines before the range read (0: the whole file)
  };
  const std::vector<Case> cases = {
      {16, 10, 200, 4},    {16, 10, 200, 15}, {16, 100, 116, 3},    {16, 100, 115, 0},
      {64, 1, 399, 8},     {16, 30, 60, 1},   {32, 5, 390, 31},     {16, 390, 399, 4},
      {16, 10, 200, 20},   {16, 50, 90, 40},  {16, 30, 200, 4, 20}, {32, 50, 90, 31, 40},
      {16, 45, 61, 3, 40},
  };
  testing::TempDir dir;
  const std::string path = dir.file("lines.x4");
  std::string text;
  for (std::uint64_t n = 1; n <= kLines; ++n) text += numbered(n) + "\n";
  testing::write_file(path, text);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cap " << c.cap << " section " << c.from << "-" << c.to
                                      << " lag " << c.lag << " skip " << c.skip);
    testing::StreamRun run;
    RawLines lines(run.st, c.cap);
    if (c.skip > 0) {
      const std::uint64_t begin = c.skip * (InFile::kKeep + 1);
      ASSERT_TRUE(run.st.input.open_range(path, begin, text.size(), c.skip + 1));
      lines.set_range(begin, text.size(), c.skip + 1);
    } else {
      ASSERT_TRUE(run.st.input.open(path));
    }
    ASSERT_TRUE(lines.reserve());
    std::deque<std::uint64_t> handed;  // handed on, not yet compared
    std::vector<std::string> wrong;
    auto expect = [&](const char* what, std::uint64_t n, InFile::Result r, const char* cols) {
      if (r != InFile::kLine || std::string(cols, InFile::kKeep) != numbered(n)) {
        wrong.push_back(std::string(what) + " " + std::to_string(n));
      }
    };
    auto compare_to = [&](std::size_t keep) {
      while (handed.size() > keep) {
        const char* cols = nullptr;
        int len = 0;
        const InFile::Result r = lines.get(handed.front(), cols, len);
        expect("get", handed.front(), r, cols);
        handed.pop_front();
      }
    };
    auto hand_on = [&](std::uint64_t n) {
      handed.push_back(n);
      compare_to(c.lag);
    };
    const char* cols = nullptr;
    int len = 0;
    for (std::uint64_t n = c.skip + 1; run.st.input.next_view(cols, len) == InFile::kLine; ++n) {
      lines.take(cols, len, run.st.input.line_has_tab());
      if (n >= c.from && n <= c.to) continue;
      if (n == c.to + 1) {
        for (std::uint64_t k = c.from; k <= c.to; ++k) {
          bool tab = true;
          const char* again = nullptr;
          const InFile::Result r = lines.peek(k, again, len, tab);
          expect("peek", k, r, again);
          hand_on(k);
        }
      }
      hand_on(n);
    }
    compare_to(0);
    EXPECT_EQ(wrong, std::vector<std::string>{});
  }
}

// A section's lines stepped over as a check steps over them (plain_run, for the lines
// with no tab and nothing past column 66), the others read (peek), while the ring
// overflows and its lines are read again: no run stepped over holds a line that is not
// plain, and every line read is the file's.
TEST(RawLinesTest, PlainRunsHoldOnlyPlainLines) {
  constexpr std::uint64_t kLines = 300;
  // Line n: short, but for one in five, 70 columns long (the first line among them), and
  // every seventh, which holds a tab.
  auto line_of = [](std::uint64_t n) {
    std::string s = "LINE " + std::to_string(n);
    if (n % 7 == 0) s += "\tTAB";
    if (n % 5 == 1) s.resize(70, 'x');
    return s;
  };
  auto plain = [](std::uint64_t n) { return n % 5 != 1 && n % 7 != 0; };
  testing::TempDir dir;
  const std::string path = dir.file("lines.x4");
  std::string text;
  for (std::uint64_t n = 1; n <= kLines; ++n) text += line_of(n) + "\n";
  testing::write_file(path, text);
  struct Case {
    std::size_t cap;
    std::uint64_t from, to;  // the section, stepped over or read when its end comes
    std::size_t lag;         // the lines handed on and not yet compared
  };
  const std::vector<Case> cases = {
      {16, 10, 200, 4}, {16, 3, 290, 12}, {64, 20, 60, 8}, {16, 1, 12, 2}, {64, 1, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "cap " << c.cap << " section " << c.from << "-" << c.to << " lag " << c.lag);
    testing::StreamRun run;
    RawLines lines(run.st, c.cap);
    ASSERT_TRUE(run.st.input.open(path));
    ASSERT_TRUE(lines.reserve());
    std::deque<std::pair<std::uint64_t, bool>> handed;  // line, stepped over
    std::vector<std::string> wrong;
    auto compare_to = [&](std::size_t keep) {
      while (handed.size() > keep) {
        const auto [n, stepped] = handed.front();
        handed.pop_front();
        const char* cols = nullptr;
        int len = 0;
        if (stepped) {
          lines.pass_to(n);
        } else if (lines.get(n, cols, len) != InFile::kLine ||
                   std::string(cols, static_cast<std::size_t>(std::min(len, 66))) !=
                       line_of(n).substr(0, 66)) {
          wrong.push_back("get " + std::to_string(n));
        }
      }
    };
    auto hand_on = [&](std::uint64_t n, bool stepped) {
      handed.emplace_back(n, stepped);
      compare_to(c.lag);
    };
    const char* cols = nullptr;
    int len = 0;
    for (std::uint64_t n = 1; run.st.input.next_view(cols, len) == InFile::kLine; ++n) {
      lines.take(cols, len, run.st.input.line_has_tab());
      if (n >= c.from && n <= c.to) continue;
      if (n == c.to + 1) {
        for (std::uint64_t k = c.from; k <= c.to;) {
          const std::uint64_t run_of = lines.plain_run(k, c.to - k + 1);
          for (std::uint64_t j = k; j < k + run_of; ++j) {
            if (!plain(j)) wrong.push_back("stepped over " + std::to_string(j));
            hand_on(j, true);
          }
          if (run_of > 0) {
            k += run_of;
            continue;
          }
          bool tab = true;
          const char* again = nullptr;
          if (lines.peek(k, again, len, tab) != InFile::kLine)
            wrong.push_back("peek " + std::to_string(k));
          hand_on(k++, false);
        }
      }
      hand_on(n, false);
    }
    compare_to(0);
    EXPECT_EQ(wrong, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace sequr
