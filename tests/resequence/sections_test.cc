// Tests of the sections of a subentry, the COMMON/DATA recount (docom) and the BIB
// section, over the real reader, writer and scratch store: sections are read from a
// file and the written records read back.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "input/reader.h"
#include "output/scratch.h"
#include "records/keywords.h"
#include "records/record.h"
#include "records/run_end.h"
#include "records/run_state.h"
#include "resequence/sections.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace sequr {
namespace {

using testing::status_of;
using testing::TempDir;
using testing::text66;

// Content columns built from 11-column fields, each left-justified.
std::string row(std::initializer_list<std::string_view> fields) {
  std::string s;
  for (std::string_view f : fields) {
    std::string cell(f);
    cell.resize(kNWidth, ' ');
    s += cell;
  }
  return s;
}

// A right-justified 11-column integer field.
std::string nf(long long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%11lld", v);
  return buf;
}

// An input line of 80 columns whose column 80 holds flag.
std::string with_flag(std::string_view text, char flag) {
  std::string t(text);
  t.resize(kLineCols - 1, ' ');
  return t + flag;
}

constexpr std::string_view kEntry = "30123";
constexpr int kSubent = 2;

// The 80-column output line expected for content text, sequence number and flag.
std::string line(std::string_view text, int seq, char flag = ' ') {
  char id[16];
  std::snprintf(id, sizeof id, "%3d%5d", kSubent, seq);
  return text66(text) + std::string(kEntry) + id + flag;
}

// One run's state over a private directory: the section is read from a file there,
// the output written to another, and the scratch file lives there too.
struct Section {
  explicit Section(std::size_t buffer_bytes = ScratchStore::kBufferBytes)
      : st(in, console, err), store(st, buffer_bytes) {
    st.scratch = &store;
    st.idents.entry = padded<5>(kEntry);
    st.idents.subent = kSubent;
    st.units.tmpnam = padded<kNameCols>(scratch_path());
  }

  std::string scratch_path() const { return dir.file("out.sqr_"); }

  // Runs docom on the section (or NO) record head, of keyword code `code`, with lines
  // as the rest of the input; returns the output file's lines without line feeds.
  std::vector<std::string> recount(std::string_view head, int code,
                                   const std::vector<std::string>& lines, char flag = ' ') {
    open(lines);
    text66(head).copy(rec.text, kTextCols);
    rec.flag = flag;
    st.cntrol.code = code;
    docom(st, rec);
    return output();
  }

  void open(const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    testing::write_file(dir.file("in.x4"), input);
    EXPECT_TRUE(st.input.open(dir.file("in.x4")));
    EXPECT_TRUE(st.output.create(dir.file("out.sqr")));
  }

  std::vector<std::string> output() {
    EXPECT_TRUE(st.output.close());
    std::vector<std::string> out;
    std::istringstream file(testing::read_file(dir.file("out.sqr")));
    for (std::string l; std::getline(file, l);) out.push_back(l);
    return out;
  }

  TempDir dir;
  std::istringstream in;
  std::ostringstream console, err;
  RunState st;
  ScratchStore store;
  Record rec;
};

// N1 and N2 of an output line (columns 12-33).
std::string counts(const std::string& line) { return line.substr(kN1Col, 2 * kNWidth); }

TEST(RecountTest, CommonSectionIsRecountedAndNumbered) {
  Section sec;
  sec.st.idents.seqnum = 7;
  const std::string heading = row({"EN", "EN-ERR"});
  const std::string units = row({"MEV", "MEV"});
  const std::string data = row({" 1.5", " 0.1", "", "", "", " 9"});
  const std::string end_tail = "  tail of END";
  // Whatever the input held in the count fields is replaced; columns 1-11 and 34-66
  // and the flags pass through.
  auto out = sec.recount(row({"COMMON", "99", "ABC"}) + "  tail of COMMON", kCommon,
                         {heading, with_flag(units, 'F'), data,
                          with_flag(row({"ENDCOMMON", "77", "-5"}) + end_tail, 'E')},
                         'C');
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], line(row({"COMMON"}) + nf(2) + nf(3) + "  tail of COMMON", 8, 'C'));
  EXPECT_EQ(out[1], line(heading, 9));
  EXPECT_EQ(out[2], line(units, 10, 'F'));
  EXPECT_EQ(out[3], line(data, 11));
  const std::string closing = row({"ENDCOMMON"}) + nf(3) + nf(0) + end_tail;
  EXPECT_EQ(out[4], line(closing, 12, 'E'));
  // The caller gets the closing record as written, and the state it leaves.
  EXPECT_EQ(std::string(sec.rec.text, kTextCols), text66(closing));
  EXPECT_EQ(sec.rec.flag, 'E');
  EXPECT_EQ(sec.st.idents.seqnum, 12);
  EXPECT_EQ(sec.st.cntrol.code, kEndCommon);
  EXPECT_EQ(sec.st.cntrol.n2, 3);
  EXPECT_EQ(sec.console.str(), "");
  EXPECT_FALSE(testing::exists(sec.scratch_path()));
}

// Section shapes and the counts they give: N1 and N2 of the section record, and the
// line count of the closing record.
TEST(RecountTest, CountsFieldsAndLines) {
  const std::string h6 = row({"EN", "DATA", "ERR", "A", "B", "C"});
  const std::string u6 = row({"MEV", "MB", "MB", "NO-DIM", "NO-DIM", "NO-DIM"});
  const std::string d6 = row({"1.", "2.", "3.", "4.", "5.", "6."});
  const std::string d2 = row({"7.", "8."});
  const struct {
    const char* name;
    int code;
    std::vector<std::string> lines;  // between the section record and its closing one
    int n1, n2, total;
  } cases[] = {
      {"three-field DATA",
       kData,
       {row({"EN", "DATA", "ERR"}), row({"MEV", "MB", "MB"}), row({" 1.0", "2.0", "3.0"}),
        row({" 2.0", "2.0", "3.0"}), row({" 3.0", "2.0", "3.0"}), row({" 4.0", "2.0", "3.0"})},
       3,
       4,
       6},
      {"eight fields, two lines per row",
       kData,
       {h6, row({"ERR-1", "ERR-2"}), u6, row({"PER-CENT", "PER-CENT"}), d6, d2, d6, d2, d6, d2, d6,
        d2, d6, d2},
       8,
       5,
       14},
      {"odd field count",
       kData,
       {row({"EN", "DATA", "ERR"}), row({"MEV", "MB"}), row({"1.", "2."})},
       2,
       1,
       3},
      {"blank field before a heading",
       kData,
       {row({"EN", "", "DATA"}), row({"MEV", "", "MB"}), row({"1.", "2.", "3."})},
       1,
       1,
       3},
      // Upper-cased, inf and nan start with letters: headings, not numbers.
      {"lower-case headings",
       kCommon,
       {row({"en", "data"}), row({"inf", "nan"}), row({"nan", "x"}), row({" inf", "2."})},
       3,
       4,
       4},
      {"punctuation starts a heading line",
       kData,
       {row({"EN", "DATA"}), row({"(MEV)", "/MB"}), row({"1.", "2."})},
       2,
       1,
       3},
      {"too large a number is a heading",
       kData,
       {row({"EN", "DATA"}), row({"1.0E39", "MB"}), row({"1.0E38", "2."})},
       2,
       1,
       3},
      {"sign-exponent number ends the headings",
       kData,
       {row({"EN", "DATA"}), row({"MEV", "MB"}), row({"-1.5-3", "2."})},
       2,
       1,
       3},
      {"blank first field ends the headings",
       kData,
       {row({"EN", "DATA"}), row({"MEV", "MB"}), row({"", "2."}), row({"1.", "2."})},
       2,
       2,
       4},
      {"letters after the first numeric line are data",
       kData,
       {row({"EN", "DATA"}), row({"MEV", "MB"}), row({"1.", "2."}),
        row({"EN", "DATA", "ERR", "MORE"}), row({"X", "Y"})},
       2,
       3,
       5},
      {"other keywords are lines of the section",
       kData,
       {row({"EN", "DATA"}), row({"ENDCOMMON", "MB"}), row({"1.", "2."}), row({"ENDCOMMON"}),
        row({"DATA", "3", "4"}), row({"COMMON", "X"})},
       2,
       4,
       6},
      {"DATA without headings", kData, {row({"1.", "2."})}, 0, -1, 1},
      // Closed before a numeric line: counted as if the body were empty.
      {"COMMON directly closed", kCommon, {}, 0, 0, 0},
      {"DATA directly closed", kData, {}, 0, -2, 0},
      {"DATA of headings and units only",
       kData,
       {row({"EN", "DATA", "ERR"}), row({"MEV", "MB", "MB"})},
       3,
       0,
       2},
      {"COMMON of headings only", kCommon, {row({"EN", "DATA", "ERR"})}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Section sec;
    sec.st.idents.seqnum = 100;
    const std::string keyword = c.code == kCommon ? "COMMON" : "DATA";
    std::vector<std::string> input = c.lines;
    input.push_back("END" + keyword);
    auto out = sec.recount(keyword, c.code, input);
    ASSERT_EQ(out.size(), c.lines.size() + 2);
    const int last = 102 + static_cast<int>(c.lines.size());
    EXPECT_EQ(out.front(), line(row({keyword}) + nf(c.n1) + nf(c.n2), 101));
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(out[i + 1], line(c.lines[i], 102 + static_cast<int>(i)));
    EXPECT_EQ(out.back(), line(row({"END" + keyword}) + nf(c.total) + nf(0), last));
    EXPECT_EQ(sec.st.cntrol.n2, c.n2);
    EXPECT_EQ(sec.st.idents.seqnum, last);
    EXPECT_FALSE(testing::exists(sec.scratch_path()));
  }
}

// Published counts of a real entry, reproduced: a COMMON section and a DATA section
// whose rows take two lines each. Lines of EXFOR entry 10232 (subentry 10232005), from
// the EXFOR library of the International Network of Nuclear Reaction Data Centres
// (NRDC), licensed under CC BY 4.0.
TEST(RecountTest, ReproducesPublishedCountsOfTwoLineRows) {
  Section common;
  auto out =
      common.recount("COMMON               7          6", kCommon,
                     {"ERR-1      ERR-2      ERR-3      ERR-4      ERR-5      ERR-6", "ERR-7",
                      "PER-CENT   PER-CENT   PER-CENT   PER-CENT   PER-CENT   PER-CENT", "PER-CENT",
                      " 1.5        0.2        0.2        0.3        0.3        0.1", " 0.2",
                      "ENDCOMMON            6"});
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.front().substr(0, 33), "COMMON               7          6");
  EXPECT_EQ(out.back().substr(0, 33), "ENDCOMMON            6          0");

  Section data;
  out = data.recount(
      "DATA                 9          2", kData,
      {"EN         EN-RSL-HW  DATA       ERR-T      ERR-S      ERR-1",
       "ERR-2      ERR-4      ERR-6",
       "MEV        PER-CENT   NO-DIM     NO-DIM     PER-CENT   PER-CENT",
       "PER-CENT   PER-CENT   PER-CENT",
       " 2.0        3.7        0.422      0.009      1.7        0.6", " 0.3        0.5        0.4",
       " 3.0        2.5        0.436      0.008      1.4        0.2", " 0.1        0.7        0.2",
       "ENDDATA              8"});
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out.front().substr(0, 33), "DATA                 9          2");
  EXPECT_EQ(out.back().substr(0, 33), "ENDDATA              8          0");
}

// The sections of a subentry one after the other in one run: each gets a fresh store
// and the numbering runs on.
TEST(RecountTest, SectionsFollowOneAnother) {
  Section sec;
  sec.st.idents.seqnum = 3;
  const std::vector<std::string> lines = {row({"COMMON", "1", "3"}),
                                          row({"EN"}),
                                          row({"MEV"}),
                                          row({"1."}),
                                          row({"ENDCOMMON", "3"}),
                                          row({"DATA", "2", "2"}),
                                          row({"E", "DATA"}),
                                          row({"MEV", "MB"}),
                                          row({"1.", "2."}),
                                          row({"2.", "3."}),
                                          row({"ENDDATA", "4"})};
  sec.open(lines);
  for (int code : {kCommon, kData}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(contin(sec.st, code, sec.rec), kRecordRead);
    ASSERT_EQ(sec.st.cntrol.code, code);
    docom(sec.st, sec.rec);
  }
  std::vector<std::string> expected = lines;
  expected[0] = row({"COMMON"}) + nf(1) + nf(3);
  expected[4] = row({"ENDCOMMON"}) + nf(3) + nf(0);
  expected[5] = row({"DATA"}) + nf(2) + nf(2);
  expected[10] = row({"ENDDATA"}) + nf(4) + nf(0);
  auto out = sec.output();
  ASSERT_EQ(out.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(out[i], line(expected[i], 4 + static_cast<int>(i)));
  EXPECT_FALSE(testing::exists(sec.scratch_path()));
}

// A section parked in memory is written out as it lies there, numbered when it was
// parked. It must come out as the records replayed one by one would, as they are from
// a section on disk (a store without memory): also when a record within it changes the
// entry or subentry, and when its sequence numbers pass five columns.
TEST(RecountTest, SectionsInMemoryComeOutAsReplayed) {
  const std::string bib = row({"BIB", "9", "9"});
  const std::string common = row({"COMMON", "1", "3"});
  const std::string data = row({"DATA", "2", "2"});
  struct Case {
    std::string name;
    int seqnum;
    std::vector<std::string> lines;
    int filler = 0;  // records written before the second round: the room left in the block
  };
  // The output's first block holds 1618 records: after 1616 of them, a section held in
  // memory fills what is left and moves on to the store's own buffer.
  const int kAlmostFull = static_cast<int>(kBlockSize / (kLineCols + 1)) - 2;
  const Case kCases[] = {
      {"plain sections",
       1,
       {bib, "TITLE      One", "           two", "ENDBIB", common, row({"EN"}), row({"MEV"}),
        row({"1."}), "ENDCOMMON", data, row({"E", "DATA"}), row({"MEV", "MB"}), row({"1.", "2."}),
        row({"2.", "3."}), "ENDDATA"}},
      {"an ENTRY record inside a DATA section",
       1,
       {bib, "TITLE      One", "ENDBIB", common, row({"EN"}), row({"MEV"}), row({"1."}),
        "ENDCOMMON", data, row({"E", "DATA"}), row({"MEV", "MB"}), row({"1.", "2."}),
        "ENTRY            40001   20100408", row({"2.", "3."}), "ENDDATA"}},
      {"a SUBENT record inside a BIB section",
       1,
       {bib, "TITLE      One", "SUBENT        30123007", "           two", "ENDBIB", common,
        row({"EN"}), row({"MEV"}), row({"1."}), "ENDCOMMON", data, row({"E", "DATA"}),
        row({"MEV", "MB"}), row({"1.", "2."}), "ENDDATA"}},
      {"sequence numbers past 99999",
       99985,
       {bib, "TITLE      One", "ENDBIB", common, row({"EN"}), row({"MEV"}), row({"1."}),
        "ENDCOMMON", data, row({"E", "DATA"}), row({"MEV", "MB"}), row({"1.", "2."}),
        row({"2.", "3."}), row({"3.", "4."}), row({"4.", "5."}), row({"5.", "6."}),
        row({"6.", "7."}), "ENDDATA"}},
      {"sections beyond the room left in the output's block",
       1,
       {bib, "TITLE      One", "           two", "           three", "ENDBIB", common, row({"EN"}),
        row({"MEV"}), row({"1."}), "ENDCOMMON", data, row({"E", "DATA"}), row({"MEV", "MB"}),
        row({"1.", "2."}), row({"2.", "3."}), "ENDDATA"},
       kAlmostFull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> outputs;
    std::vector<std::string> idents;
    for (const std::size_t buffer : {ScratchStore::kBufferBytes, std::size_t{0}}) {
      Section sec(buffer);
      // Two rounds: the run's first section always goes through the file, so the
      // second round's sections are held in memory where the store has memory.
      for (int round = 0; round < 2; ++round) {
        sec.open(c.lines);
        if (round == 1) {
          for (int i = 0; i < c.filler; ++i) write_record(sec.st, Record{});
        }
        sec.st.idents.entry = padded<5>(kEntry);
        sec.st.idents.subent = kSubent;
        sec.st.idents.seqnum = c.seqnum;
        for (const int code : {kBib, kCommon, kData}) {
          ASSERT_EQ(contin(sec.st, code, sec.rec), kRecordRead);
          if (code == kBib) {
            bib_section(sec.st, sec.rec);
          } else {
            docom(sec.st, sec.rec);
          }
        }
      }
      outputs.push_back(sec.output());
      idents.push_back(std::string(sec.st.idents.entry.data(), 5) + " " +
                       std::to_string(sec.st.idents.subent) + " " +
                       std::to_string(sec.st.idents.seqnum));
      EXPECT_FALSE(testing::exists(sec.scratch_path()));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(idents[0], idents[1]);
    EXPECT_EQ(outputs[0].size(), c.lines.size() + static_cast<std::size_t>(c.filler));
  }
}

TEST(RecountTest, MoreThanEighteenFieldsIsWarnedAndKept) {
  const std::string h6 = row({"A", "B", "C", "D", "E", "F"});
  const struct {
    int fields;
    int subent;
    const char* console;
  } cases[] = {
      {18, 2, ""},
      {19, 7, "  More than 18 data fields in subentry   7\n"},
      {24, 123, "  More than 18 data fields in subentry 123\n"},
      {19, 1000, "  More than 18 data fields in subentry ***\n"},
      {19, -5, "  More than 18 data fields in subentry  -5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    Section sec;
    sec.st.idents.subent = c.subent;
    // Headings and units of c.fields fields each, six to a line; then one data row.
    std::vector<std::string> lines;
    for (int pass = 0; pass < 2; ++pass) {
      for (int left = c.fields; left > 0; left -= 6)
        lines.push_back(left >= 6 ? h6 : h6.substr(0, static_cast<std::size_t>(left) * 11));
    }
    for (int left = c.fields; left > 0; left -= 6) lines.push_back(row({"1.", "2."}));
    lines.push_back("ENDDATA");
    auto out = sec.recount("DATA", kData, lines);
    EXPECT_EQ(sec.console.str(), c.console);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(counts(out.front()), nf(c.fields) + nf(1));
  }
}

// A section closed before its first numeric line warns about its field count too.
TEST(RecountTest, HeadingsOnlySectionWarnsToo) {
  Section sec;
  const std::string h6 = row({"A", "B", "C", "D", "E", "F"});
  auto out = sec.recount("COMMON", kCommon, {h6, h6, h6, h6, h6, h6, h6, "ENDCOMMON"});
  EXPECT_EQ(sec.console.str(), "  More than 18 data fields in subentry   2\n");
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(counts(out.front()), nf(21) + nf(7));
  EXPECT_EQ(counts(out.back()), nf(7) + nf(0));
}

TEST(RecountTest, NoRecordIsWrittenAlone) {
  for (const auto& [keyword, code] :
       {std::pair{"NOCOMMON", kNoCommon}, std::pair{"NODATA", kNoData}}) {
    SCOPED_TRACE(keyword);
    Section sec;
    sec.st.idents.seqnum = 41;
    const std::string tail = "  kept columns 34-66";
    auto out = sec.recount(row({keyword, "12", "X"}) + tail, code, {"DATA       next"}, 'N');
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], line(row({keyword}) + nf(0) + nf(0) + tail, 42, 'N'));
    EXPECT_EQ(sec.st.idents.seqnum, 42);
    EXPECT_EQ(sec.st.cntrol.code, code);
    EXPECT_EQ(sec.rec.flag, 'N');
    EXPECT_FALSE(testing::exists(sec.scratch_path()));
  }
}

// Sequence numbers past the 5-column field are asterisks, and counting past the
// largest 32-bit value is defined.
TEST(RecountTest, SequenceNumbersPastTheirField) {
  Section near;
  near.st.idents.seqnum = 99998;
  auto out = near.recount("COMMON", kCommon, {row({"EN"}), row({"MEV"}), row({"1."}), "ENDCOMMON"});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].substr(74, 5), "99999");
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].substr(74, 5), "*****");

  Section past;
  past.st.idents.seqnum = INT32_MAX - 1;
  out = past.recount("DATA", kData, {row({"EN"}), row({"MEV"}), row({"1."}), "ENDDATA"});
  ASSERT_EQ(out.size(), 5u);
  for (const std::string& l : out) EXPECT_EQ(l.substr(74, 5), "*****");
  EXPECT_EQ(counts(out.front()), nf(1) + nf(1));
}

// The input ending inside a section ends the run through the reader; nothing parked
// reaches the output.
TEST(RecountTest, InputEndingInsideSectionWritesNothing) {
  const std::vector<std::string> cases[] = {
      {}, {row({"EN"}), row({"MEV"})}, {row({"EN"}), row({"MEV"}), row({"1."}), row({"2."})}};
  for (const auto& lines : cases) {
    SCOPED_TRACE(lines.size());
    Section sec;
    EXPECT_EQ(status_of([&] { sec.recount("DATA", kData, lines); }), kFormatError);
    EXPECT_EQ(sec.console.str(), " **** Input file format error - execution terminated\n\n");
    EXPECT_TRUE(sec.output().empty());
  }
}

}  // namespace
}  // namespace sequr
