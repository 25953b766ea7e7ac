// Tests of the keyword table's code rules.
#include "records/keywords.h"

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sequr {
namespace {

std::string word(const std::array<char, kKeyCols>& k) { return std::string(k.data(), k.size()); }

// The code arithmetic other routines rely on: END forms at +6, NO forms at +12, found by
// name, and no keyword with code 13.
TEST(KeywordsTest, CodeRules) {
  const KeywordTable& t = keyword_table();
  auto code_of = [&t](std::string_view w) {
    for (std::size_t i = 0; i < kKeywordCount; ++i) {
      if (word(t.keywords[i]).substr(0, w.size()) == w &&
          word(t.keywords[i]).find_first_not_of(' ', w.size()) == std::string::npos) {
        return t.codes[i];
      }
    }
    return -1;
  };
  const std::string_view kLevels[] = {"ENTRY", "SUBENT", "BIB", "COMMON", "DATA"};
  for (std::string_view level : kLevels) {
    SCOPED_TRACE(level);
    const int open = code_of(level);
    EXPECT_EQ(code_of("END" + std::string(level)), open + kCloseOffset);
    EXPECT_EQ(code_of("NO" + std::string(level)), open + kNoOffset);
  }
  for (std::string_view trans : {"TRANS", "LIB", "ARCHIVE", "REQUEST"}) {
    SCOPED_TRACE(trans);
    EXPECT_EQ(code_of(trans), kTrans);
    EXPECT_EQ(code_of("END" + std::string(trans)), kTrans + kCloseOffset);
    EXPECT_EQ(code_of("NO" + std::string(trans)), -1);
  }
  std::set<std::string> words;
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    EXPECT_NE(t.codes[i], 13);
    EXPECT_NE(t.codes[i], kNotKeyword);
    EXPECT_TRUE(words.insert(word(t.keywords[i])).second) << "twice: " << word(t.keywords[i]);
  }
}

}  // namespace
}  // namespace sequr
