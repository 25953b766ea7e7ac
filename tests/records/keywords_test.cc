// Tests of the keyword table and of the shared records a run starts with.
#include "records/keywords.h"

#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "records/run_state.h"

namespace sequr {
namespace {

std::string word(const std::array<char, kKeyCols>& k) { return std::string(k.data(), k.size()); }

TEST(KeywordsTest, TableInSearchOrder) {
  struct Entry {
    std::string_view keyword;
    int code;
  };
  const Entry kWant[kKeywordCount] = {
      {"TRANS", 1},     {"LIB", 1},        {"ARCHIVE", 1},  {"REQUEST", 1},
      {"ENTRY", 2},     {"SUBENT", 3},     {"BIB", 4},      {"COMMON", 5},
      {"DATA", 6},      {"ENDTRANS", 7},   {"ENDLIB", 7},   {"ENDARCHIVE", 7},
      {"ENDREQUEST", 7}, {"ENDENTRY", 8},  {"ENDSUBENT", 9}, {"ENDBIB", 10},
      {"ENDCOMMON", 11}, {"ENDDATA", 12},  {"NOENTRY", 14}, {"NOSUBENT", 15},
      {"NOBIB", 16},    {"NOCOMMON", 17},  {"NODATA", 18},
  };
  const KeywordTable& t = keyword_table();
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    SCOPED_TRACE(kWant[i].keyword);
    std::string padded(kWant[i].keyword);
    padded.resize(kKeyCols, ' ');
    EXPECT_EQ(word(t.keywords[i]), padded);
    EXPECT_EQ(t.codes[i], kWant[i].code);
  }
}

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

TEST(KeywordsTest, SharedRecordsStartWithTheirInitialValues) {
  std::istringstream in;
  std::ostringstream out, err;
  const RunState st{in, out, err};
  EXPECT_EQ(st.cntrol.code, 0);
  EXPECT_EQ(st.cntrol.n1, 0);
  EXPECT_EQ(st.cntrol.n2, 0);
  EXPECT_EQ(st.idents.subent, 0);
  EXPECT_EQ(st.idents.seqnum, 0);
  EXPECT_EQ(std::string(st.idents.entry.data(), 5), "10000");
  EXPECT_EQ(st.units.input, 21);
  EXPECT_EQ(st.units.output, 22);
  EXPECT_EQ(st.units.scratch, 23);
  std::string tmp = "TMP_______.TMP";
  tmp.resize(kNameCols, ' ');
  EXPECT_EQ(std::string(st.units.tmpnam.data(), st.units.tmpnam.size()), tmp);
  EXPECT_EQ(st.sysid.nkeys, 23);
  EXPECT_EQ(&st.sysid.codes, &keyword_table().codes);
  EXPECT_EQ(&st.sysid.keywords, &keyword_table().keywords);
}

}  // namespace
}  // namespace sequr
