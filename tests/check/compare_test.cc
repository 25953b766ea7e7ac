// Tests of the check mode's comparison: the account of a pair, the escaped texts, and
// records and stand-ins taken in blocks cut anywhere.
#include "check/compare.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/writer.h"
#include "support/run.h"

namespace sequr {
namespace {

// An 80-column line: text padded, then the identification and flag.
std::string line80(std::string_view text, std::string_view ident = "", char flag = ' ') {
  std::string s = testing::text66(text);
  std::string id(ident);
  id.resize(13, ' ');
  return s + id + flag;
}

TEST(AccountTest, FindingRuleByPart) {
  const std::string rec = line80("BIB                  2          0", "10232  1    2");
  // Columns 66 and 80 that would need escapes, beside the identification: a record of
  // its own, the same in the line.
  const std::string odd_rec = line80(std::string(65, ' ') + "\"", "10232  1    2", '\\');
  struct Case {
    std::string line;
    int len;
    std::string want;
    std::string record = {};  // when not rec
  };
  const std::vector<Case> cases = {
      {rec, 80, ""},
      {line80("BIB                  2          0", "\t0232  1    3"), 80,
       "columns 67-79 \"\\t0232  1    3\" would be \"10232  1    2\""},
      {line80("BIB                  2          0", "10232  1    \""), 80,
       "columns 67-79 \"10232  1    \\\"\" would be \"10232  1    2\""},
      {line80("BIB                  2          0",
              "10232 \x7f"
              "1 \xe9  3"),
       80,
       "columns 67-79 \"10232 \\x7f"
       "1 \xe9  3\" would be \"10232  1    2\""},
      {line80(std::string(65, ' ') + "\"", "10232  1    3", '\\'), 80,
       "columns 67-79 \"10232  1    3\" would be \"10232  1    2\"", odd_rec},
      {line80(std::string(65, ' ') + "\"", "", '\\'), 80, "", odd_rec},
      {line80("BIB                  2"), 80, ""},  // blank count to 0, blank ident
      {line80("BIB                  2          0", "10232  1    3"), 80,
       "columns 67-79 \"10232  1    3\" would be \"10232  1    2\""},
      {line80("BIB                  3          0", "10232  1    2"), 80,
       "columns 12-22 \"          3\" would be \"          2\""},
      {line80("BIB"), 80, "columns 12-22 \"           \" would be \"          2\""},
      {line80("BIB                  2          0", "10232  1    2", 'F'), 80,
       "column 80 \"F\" would be \" \""},
      {rec, 81, "what follows column 80 would be dropped"},
      {line80("BIB\t                 2          0", "10232  1    2"), 81,
       "columns 1-11 \"BIB\\t       \" would be \"BIB        \"; "
       "what follows column 80 would be dropped"},
  };
  for (const Case& c : cases) {
    std::string got = "kept";
    account(got, c.line.data(), c.len, c.record.empty() ? rec.data() : c.record.data());
    EXPECT_EQ(got, "kept" + c.want) << c.line;
  }
}

TEST(AccountTest, ShownTextEscapes) {
  std::string s;
  append_shown(s, std::string("a\tb\x0c\"\\\x7f\x01z", 9));
  EXPECT_EQ(s, "a\\tb\\x0c\\\"\\\\\\x7f\\x01z");
}

// A short text (every area of a finding is one) is looked at a word at a time: a byte
// that needs its escape is found at every place of every length up to 16 and past it,
// and the bytes beside the escaped ranges (0x20, 0x7e, 0x80 and up) stand as they are.
TEST(AccountTest, ShownTextEscapesAtEveryPlace) {
  struct Odd {
    char c;
    std::string_view shown;
  };
  const Odd odds[] = {{'\0', "\\x00"}, {'\x1f', "\\x1f"}, {'\t', "\\t"},
                      {'"', "\\\""},   {'\\', "\\\\"},    {'\x7f', "\\x7f"}};
  const std::string plain = "A \x7e\x80\xff!#[]";  // the neighbours of the escaped bytes
  for (std::size_t n = 1; n <= 18; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += plain[i % plain.size()];
    std::string s;
    append_shown(s, text);
    EXPECT_EQ(s, text) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const Odd& o : odds) {
        std::string odd = text;
        odd[at] = o.c;
        std::string got;
        append_shown(got, odd);
        const std::string want = text.substr(0, at) + std::string(o.shown) + text.substr(at + 1);
        EXPECT_EQ(got, want) << "length " << n << ", byte " << at;
      }
    }
  }
}

// The findings, as rendered, of the input lines against the output records fed in blocks
// that end at the given bytes (and at the last); how many the comparison counted at count.
std::string findings_of(const std::vector<std::string>& input, const std::string& records,
                        const std::vector<std::size_t>& ends, std::uint64_t* count = nullptr) {
  struct Collect final : ReportSink {
    void put(const Report& r) override { render(all, r, "f.x4"); }
    std::string all;
  };
  testing::StreamRun run;
  RawLines lines(run.st, 16);
  EXPECT_TRUE(lines.reserve());
  for (const std::string& l : input) lines.take(l.data(), 80, false);
  Collect out;
  Comparison cmp(lines, out);
  std::size_t from = 0;
  for (std::size_t end : ends) {
    cmp.take(records.data() + from, end - from);
    from = end;
  }
  cmp.take(records.data() + from, records.size() - from);
  cmp.finish(true);
  if (count != nullptr) *count = cmp.findings();
  return out.all;
}

// Output records fed in blocks of every size give the same findings.
TEST(ComparisonTest, BlocksCutAnywhere) {
  const std::vector<std::string> input = {
      line80("TRANS              1"),
      line80("ENTRY            10001   20100408", "10001  0    1"),
      line80("SUBENT        10001001   20100408", "10001  1    9"),
      line80("NOBIB                0"),
  };
  const std::vector<std::string> output = {
      line80("TRANS              1   20261231", "10000  0    0"),
      line80("ENTRY            10001   20100408", "10001  0    1"),
      line80("SUBENT        10001001   20100408", "10001  1    1"),
      line80("NOBIB                0          0", "10001  1    2"),
      line80("ENDTRANS             1          0", "Z999999999999"),
  };
  std::string records;
  for (const std::string& r : output) records += r + '\n';
  for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{81}, std::size_t{500}}) {
    SCOPED_TRACE(cut);
    std::vector<std::size_t> ends;
    for (std::size_t end = cut; end < records.size(); end += cut) ends.push_back(end);
    std::uint64_t count = 0;
    EXPECT_EQ(findings_of(input, records, ends, &count),
              "f.x4:3: columns 67-79 \"10001  1    9\" would be \"10001  1    1\"\n"
              "f.x4:4: the closing record \"ENDTRANS             1          0\" would follow\n");
    EXPECT_EQ(count, 2u);
  }
}

// Stand-ins for runs of passed records, the room of each run left unwritten ('#'), fed in
// blocks that end anywhere between records a run does not cover: the findings after the
// runs keep their line numbers.
TEST(ComparisonTest, StandInsPassTheirRuns) {
  std::vector<std::string> input = {
      line80("TRANS              1"),
      line80("ENTRY            10001   20100408", "10001  0    1"),
      line80("SUBENT        10001001   20100408", "10001  1    1"),
  };
  for (int i = 0; i < 6; ++i) input.push_back(line80("plain line " + std::to_string(i)));
  input.push_back(line80("STALE", "10001  1   99"));
  const auto record = [](std::string_view text, std::string_view ident) {
    return line80(text, ident) + '\n';
  };
  // A stand-in for count records, then the room of the others.
  const auto stand_in = [](std::int32_t count) {
    std::string run(static_cast<std::size_t>(count) * 81, '#');
    std::memcpy(run.data(), &count, sizeof count);
    run[80] = kPassedMark;
    return run;
  };
  const std::string records = record("TRANS              1   20261231", "10000  0    0") +
                              record("ENTRY            10001   20100408", "10001  0    1") +
                              record("SUBENT        10001001   20100408", "10001  1    1") +
                              stand_in(5) +  // lines 4-8
                              stand_in(1) +  // line 9
                              record("STALE", "10001  1    9") +
                              record("ENDTRANS             1          0", "Z999999999999");
  // Block ends, in whole records of the output: inside no run.
  const std::vector<std::vector<std::size_t>> cuts = {
      {}, {3}, {8}, {9}, {3, 8}, {8, 9}, {1, 2, 3, 8, 9, 10}};
  for (const std::vector<std::size_t>& in_records : cuts) {
    SCOPED_TRACE(::testing::PrintToString(in_records));
    std::vector<std::size_t> ends;
    for (std::size_t end : in_records) ends.push_back(end * 81);
    EXPECT_EQ(findings_of(input, records, ends),
              "f.x4:10: columns 67-79 \"10001  1   99\" would be \"10001  1    9\"\n"
              "f.x4:10: the closing record \"ENDTRANS             1          0\" would follow\n");
  }
}

}  // namespace
}  // namespace sequr
