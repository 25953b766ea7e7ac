// Tests of the text utilities: tab expansion, trailing-blank length, ASCII case
// changes over every byte, and the blank-padded comparison of lookup.
#include "records/text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sequr {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(TextTest, Tab2Space) {
  struct Case {
    std::string src;
    std::string want;  // the start of the result; the rest of the 255 columns is blank
  };
  const std::string sixty_six =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$";
  const Case kCases[] = {
      {sixty_six, sixty_six},
      {"", ""},
      {"\tx", blanks(8) + "x"},
      {"1234567\tx", "1234567 x"},                    // tab at position 8: one blank
      {"12345678\tx", "12345678" + blanks(8) + "x"},  // position 9: eight
      {"ab\tc", "ab      c"},                         // the third letter in column 9
      {"\t\tx", blanks(15) + "x"},                    // 8 then 7 blanks: column 16, not 17
      {"a\t\tb", "a" + blanks(7) + blanks(6) + "b"},
      {std::string(66, '\t'), ""},  // 303 columns wanted, 255 given
      {std::string(300, 'z'), std::string(255, 'z')},
      {std::string(250, 'z') + "\tQ", std::string(250, 'z')},  // Q would be column 257
      {std::string("\0\x80\xff\t!", 5), std::string("\0\x80\xff", 3) + blanks(5) + "!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    const auto out = tab2space(c.src);
    std::string want = c.want;
    want.resize(kTabCols, ' ');
    EXPECT_EQ(std::string(out.data(), out.size()), want);
  }
}

TEST(TextTest, Mylen) {
  struct Case {
    std::string_view text;
    int len;
  };
  const Case kCases[] = {
      {"abc  ", 3}, {"     ", 0}, {"", 0}, {"ab\t", 3}, {" a b ", 4}, {"x", 1}, {{"\0 ", 2}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(mylen(c.text), c.len);
  }
}

TEST(TextTest, CaseChangesTouchOnlyAsciiLetters) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<char>(b);
  std::string up = all, low = all;
  upstr(up);
  lostr(low);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::size_t i = static_cast<std::size_t>(b);
    EXPECT_EQ(static_cast<unsigned char>(up[i]), b >= 'a' && b <= 'z' ? b - 32 : b);
    EXPECT_EQ(static_cast<unsigned char>(low[i]), b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  std::string none = "abc";
  upstr(std::span<char>(none.data(), 0));
  EXPECT_EQ(none, "abc");
}

TEST(TextTest, Lookup) {
  const char kList[] = "TRANS     LIB       ENTRY     LIB       ";  // 4 entries of 10
  struct Case {
    std::string_view key;
    int n;
    int want;
  };
  const Case kCases[] = {
      {"LIB", 4, 2},  // the short key as if blank-padded; the first LIB
      {"LIB       ", 4, 2},
      {"LIB            ", 4, 2},  // longer key, blank beyond the entries
      {"LIB            x", 4, 0},
      {" LIB", 4, 0},  // no skipping of leading blanks
      {"lib", 4, 0},   // case-sensitive
      {"LI", 4, 0},    // no prefix match
      {"LIBS", 4, 0},
      {"ENTRY", 4, 3},
      {"ENTRY", 2, 0},  // beyond the N entries searched
      {"TRANS", 0, 0},
      {"TRANS", -1, 0},
      {"", 4, 0},  // a blank key matches only an all-blank entry
      {std::string_view("LIB\0", 4), 4, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " n=" + std::to_string(c.n));
    EXPECT_EQ(lookup(c.key, kList, 10, c.n), c.want);
  }
  const char kBlankEntry[] = "ABC   ";  // entries of 3: "ABC", "   "
  EXPECT_EQ(lookup("", kBlankEntry, 3, 2), 2);
  EXPECT_EQ(lookup("AB", kBlankEntry, 3, 2), 0);
}

}  // namespace
}  // namespace sequr
