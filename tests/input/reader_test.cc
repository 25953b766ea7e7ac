// Tests of contin and the field rule: what a record read leaves in the record and the
// shared records, the admission of keyword codes, every end of the run with its
// console text, located diagnostic and status, the long-line warning, and check_rest.
#include "input/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/keywords.h"
#include "records/run_end.h"
#include "support/run.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace sequr {
namespace {

using testing::TempDir;

constexpr std::string_view kFormatErrorText =
    " **** Input file format error - execution terminated\n\n";

// An 80-column input line: content padded to 66 columns, columns 67-79 filled with
// an identification the reader must ignore, then the flag and a line feed.
std::string line(std::string_view content, char flag = ' ') {
  std::string l(content.substr(0, 66));
  l.resize(66, ' ');
  l += "99999999999X\t";  // includes a tab: columns 67-79 are never expanded
  l += flag;
  l += '\n';
  return l;
}

// A keyword record: the keyword in columns 1-10 and the rest of the content after it.
std::string keyed(std::string_view keyword, std::string_view rest = "") {
  std::string l(keyword);
  l.resize(10, ' ');
  l += rest;
  return l;
}

std::string text_of(const Record& rec) { return std::string(rec.text, kTextCols); }

class ReaderTest : public ::testing::Test {
 protected:
  void input(std::string_view bytes) {
    testing::write_file(path, bytes);
    ASSERT_TRUE(st.input.open(path));
    st.notes.name = "a.x4";
  }

  // The error stream so far, emptied.
  std::string take_err() {
    std::string e = err.str();
    err.str("");
    return e;
  }

  // contin's status, or nullopt when the run ended (its status then in end_status).
  std::optional<int> read(int expected) {
    try {
      return contin(st, expected, rec);
    } catch (const RunEnd& end) {
      end_status = end.status;
      return std::nullopt;
    }
  }

  TempDir dir;
  std::string path = dir.file("a.x4");
  std::istringstream in;
  std::ostringstream out, err;
  RunState st{in, out, err};
  Record rec{};
  int end_status = -1;
};

// ---- The field rule ------------------------------------------------------------------

TEST(FieldRuleTest, Values) {
  struct Case {
    std::string_view field;
    std::int32_t value;
  };
  const Case kCases[] = {
      {"          7", 7},
      {"   -12      ", -12},
      {"1 2", 12},
      {"+0042      ", 42},
      {"           ", 0},
      {"", 0},
      {"00000000000", 0},
      {"   -0      ", 0},
      {"- - 5", -5},  // more than one minus: still negative
      {"+-3", -3},
      {"-+0 3", -3},
      {"00000000012", 12},
      {" 1  2  3   ", 123},
      {"10 0", 100},  // zeros after the first digit count
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0000002147483647", 2147483647},  // leading zeros do not count towards the range
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.field));
    std::int32_t v = 99;
    EXPECT_TRUE(read_int_field(c.field, v));
    EXPECT_EQ(v, c.value);
  }
}

TEST(FieldRuleTest, FailuresLeaveTheValue) {
  const std::string_view kCases[] = {
      "12A", "A",      "99999999999", "2147483648", "-2147483649", "1-2",  "1+", "1.5",
      "0x1", " 1,000", {"\0", 1},     "\t1",        "1\t",         "\xb9", "a",
  };
  for (std::string_view field : kCases) {
    SCOPED_TRACE(std::string(field));
    std::int32_t v = 99;
    EXPECT_FALSE(read_int_field(field, v));
    EXPECT_EQ(v, 99);
  }
}

// ---- Reading a line ------------------------------------------------------------------

TEST_F(ReaderTest, ContentAndFlagOfALine) {
  std::string content = "TITLE      Columns 12 on";
  content.resize(66, '.');
  input(line(content, 'F'));
  ASSERT_EQ(read(10), kRecordRead);
  EXPECT_EQ(text_of(rec), content);
  EXPECT_EQ(rec.flag, 'F');
  EXPECT_EQ(st.cntrol.code, kNotKeyword);
}

TEST_F(ReaderTest, ShortAndLongLines) {
  std::string long_line(100, 'x');
  long_line[65] = 'L';  // column 66
  long_line[79] = '9';  // column 80
  input("thirty columns of content ...\n" + long_line + "\n");

  ASSERT_EQ(read(10), kRecordRead);
  EXPECT_EQ(text_of(rec), testing::text66("thirty columns of content ..."));
  EXPECT_EQ(rec.flag, ' ');

  ASSERT_EQ(read(10), kRecordRead);
  EXPECT_EQ(text_of(rec), long_line.substr(0, 66));
  EXPECT_EQ(rec.flag, '9');
  EXPECT_EQ(read(2), kInputEnded);  // columns 81-100 did not become a line
}

TEST_F(ReaderTest, CrLfReadsLikeLf) {
  const std::string lines[] = {
      line(keyed("BIB", "          2          3"), 'b'),
      "short\n",
      line("full line with a flag", 'Z'),
      "\n",
      "last line without a line feed\n",
  };
  std::string lf, crlf;
  for (const std::string& l : lines) {
    lf += l;
    crlf += l.substr(0, l.size() - 1) + "\r\n";
  }
  lf.pop_back();  // the last line ends at the end of the file: "...feed" / "...feed\r"
  crlf.erase(crlf.size() - 1);

  std::vector<std::string> seen[2];
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "LF" : "CR LF");
    input(pass == 0 ? lf : crlf);  // read as section text, so every line is admitted
    for (std::size_t i = 0; i < std::size(lines); ++i) {
      ASSERT_EQ(read(10), kRecordRead);
      seen[pass].push_back(text_of(rec) + rec.flag);
      EXPECT_EQ(std::memchr(rec.text, '\r', kTextCols), nullptr);
    }
    EXPECT_EQ(read(2), kInputEnded);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1][1], testing::text66("short") + ' ');
  EXPECT_EQ(seen[1][2].back(), 'Z');
}

TEST_F(ReaderTest, BytesAreBytes) {
  constexpr char kBytes[] = "NUL\0 and \x80\xff\xc3\xa9 high bytes";
  std::string content(kBytes, sizeof kBytes - 1);
  content.resize(66, '\0');
  input(line(content, '\0'));
  ASSERT_EQ(read(10), kRecordRead);
  EXPECT_EQ(text_of(rec), content);
  EXPECT_EQ(rec.flag, '\0');
}

TEST_F(ReaderTest, TabsExpandBeforeLookup) {
  struct Case {
    std::string content;  // as it stands in the input
    std::string text;     // the content text after expansion
    int code;
  };
  const Case kCases[] = {
      {"\tTITLE", "        TITLE", kNotKeyword},
      {"ENDBIB\t   ", "ENDBIB", kEndBib},  // the tab gives two blanks: columns 7-10 blank
      // Tabs at source positions 6 and 7 give 3 and 2 blanks: the number lands in 18-22.
      {"ENTRY\t\t       12345", "ENTRY            12345", kEntry},
      {"END\tBIB", "END     BIB", kNotKeyword},
      {"\t\tX", "               X", kNotKeyword},  // 8 then 7 blanks
      // Text pushed beyond column 66 is lost.
      {std::string(60, 'a') + "\tbbbbbb", std::string(60, 'a') + "    bb", kNotKeyword},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    input(line(c.content, '7'));
    ASSERT_EQ(read(10), kRecordRead);
    EXPECT_EQ(text_of(rec), testing::text66(c.text));
    EXPECT_EQ(rec.flag, '7');  // the flag stays where it was, whatever the tabs did
    EXPECT_EQ(st.cntrol.code, c.code);
    if (c.code == kEntry) {
      EXPECT_EQ(std::string(st.idents.entry.data(), 5), "12345");
    }
  }
}

// ---- Keyword classification ----------------------------------------------------------

// The code by the plain search of the keyword table, to hold the reader's against.
int table_code(std::string_view cols1_10) {
  const KeywordTable& t = keyword_table();
  for (int i = 0; i < kKeywordCount; ++i) {
    const auto& k = t.keywords[static_cast<std::size_t>(i)];
    if (std::memcmp(k.data(), cols1_10.data(), kKeyCols) == 0) {
      return t.codes[static_cast<std::size_t>(i)];
    }
  }
  return kNotKeyword;
}

TEST_F(ReaderTest, KeywordCodes) {
  struct Case {
    std::string content;
    int code;
  };
  const Case kCases[] = {
      {"TRANS", kTrans},
      {"LIB", kTrans},
      {"ARCHIVE", kTrans},
      {"REQUEST", kTrans},
      {"ENDTRANS", kEndTrans},
      {"ENDLIB", kEndTrans},
      {"ENDARCHIVE", kEndTrans},
      {"ENDREQUEST", kEndTrans},
      {"ENDARCHIVEX", kEndTrans},
      {"ENTRY     X", kEntry},
      {"entry", kNotKeyword},
      {" ENTRY", kNotKeyword},
      {"ENTRY    X", kNotKeyword},
      {"ENTRYX", kNotKeyword},
      {"ENTR", kNotKeyword},
      {"NOTRANS", kNotKeyword},
      {"NOLIB", kNotKeyword},
      {"", kNotKeyword},
      {"NODATA", kNoData},
      {"ENDDATA", kEndData},
      {"DATA-CM", kNotKeyword},
      {"TITLE", kNotKeyword},
      {"EN", kNotKeyword},
      {"ENDSUBENTS", kNotKeyword},
      {std::string("ENTRY\0", 6), kNotKeyword},
      {"ENTRY\xa0", kNotKeyword},
  };
  std::string file;
  for (const Case& c : kCases) file += line(c.content);
  input(file);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    ASSERT_EQ(read(10), kRecordRead);  // section text admits all, N fields blank
    EXPECT_EQ(st.cntrol.code, c.code);
  }
}

// Every keyword, and every keyword with one of its ten columns changed, gets the code
// the plain table search gives: the reader's quick rejection never loses a keyword.
TEST_F(ReaderTest, ClassificationMatchesTableSearch) {
  const char kBytes[] = {' ', 'A', 'E', 'N', 'T', 'Y', 'e', '\0', '\t', '\x80', '\xff', '0'};
  std::vector<std::string> keys;
  for (const auto& k : keyword_table().keywords) {
    const std::string key(k.data(), kKeyCols);
    keys.push_back(key);
    for (int c = 0; c < kKeyCols; ++c) {
      for (char b : kBytes) {
        std::string changed = key;
        changed[static_cast<std::size_t>(c)] = b;
        keys.push_back(changed);
      }
      keys.push_back(key.substr(1) + ' ');     // shifted left
      keys.push_back(' ' + key.substr(0, 9));  // shifted right
    }
  }
  std::string file;
  for (const std::string& k : keys) file += line(k);
  input(file);
  int keywords_seen = 0;
  for (const std::string& k : keys) {
    ASSERT_EQ(read(10), kRecordRead);
    // What the line holds after tab expansion is what the table is searched with.
    const int want = table_code(std::string_view(rec.text, kKeyCols));
    ASSERT_EQ(st.cntrol.code, want) << "columns 1-10: '" << k << "'";
    keywords_seen += want != kNotKeyword;
  }
  EXPECT_GE(keywords_seen, kKeywordCount);
}

// ---- Identification fields -----------------------------------------------------------

TEST_F(ReaderTest, EntryAndSubentryNumbers) {
  input(line(keyed("ENTRY", "       A1234   20100408")) +
        line(keyed("SUBENT", "    A1234001   20100408")) + line(keyed("NOSUBENT", "    A1234 12")) +
        line(keyed("NOENTRY", "       x y-z")));
  st.idents.seqnum = 77;

  ASSERT_EQ(read(1), kRecordRead);
  EXPECT_EQ(st.cntrol.code, kEntry);
  EXPECT_EQ(std::string(st.idents.entry.data(), 5), "A1234");
  EXPECT_EQ(st.idents.subent, 0);

  ASSERT_EQ(read(3), kRecordRead);
  EXPECT_EQ(st.idents.subent, 1);

  ASSERT_EQ(read(3), kRecordRead);
  EXPECT_EQ(st.cntrol.code, kNoSubent);
  EXPECT_EQ(st.idents.subent, 12);

  ASSERT_EQ(read(2), kRecordRead);
  EXPECT_EQ(st.cntrol.code, kNoEntry);
  EXPECT_EQ(std::string(st.idents.entry.data(), 5), "x y-z");  // taken as it stands
  EXPECT_EQ(st.idents.subent, 0);
  EXPECT_EQ(st.idents.seqnum, 77);  // never touched by the reader
}

TEST_F(ReaderTest, KeywordFieldsAreTakenInsideASection) {
  st.idents.subent = 5;
  input(line(keyed("ENTRY", "       B9876")) + line(keyed("DATA", "          3          4")));
  ASSERT_EQ(read(10), kRecordRead);
  EXPECT_EQ(std::string(st.idents.entry.data(), 5), "B9876");
  EXPECT_EQ(st.idents.subent, 0);
  ASSERT_EQ(read(12), kRecordRead);
  EXPECT_EQ(st.cntrol.code, kData);
  EXPECT_EQ(st.cntrol.n1, 3);
  EXPECT_EQ(st.cntrol.n2, 4);
}

// Columns 11-33 of a BIB, COMMON or DATA record: a blank, then the N1 and N2 fields.
std::string counts(std::string_view n1, std::string_view n2) {
  std::string s = " " + std::string(n1);
  s.resize(12, ' ');
  s += n2;
  return s;
}

TEST_F(ReaderTest, CountFields) {
  struct Case {
    std::string rest;     // columns 11-66 of a COMMON record
    bool admitted;        // at expected code 5
    std::int32_t n1, n2;  // afterwards (from 11 and 22 when a field fails)
    std::string message;  // the located diagnostic after "sequr: a.x4:1: "
  };
  const std::string kWhere = " is not a 32-bit integer (in subentry E1234005)";
  const Case kCases[] = {
      {counts("          2", "          3"), true, 2, 3, ""},
      {"", true, 0, 0, ""},
      {counts("        -12", "+0000000042"), true, -12, 42, ""},
      {counts(" 2147483647", "-2147483648"), true, 2147483647, INT32_MIN, ""},
      // N1 fails: N2 is not read
      {counts("        12A", "          3"), false, 11, 22,
       "N1 field of a COMMON record, columns 12-22: '        12A'" + kWhere},
      // N2 fails after N1 was taken
      {counts("          2", "         3B"), false, 2, 22,
       "N2 field of a COMMON record, columns 23-33: '         3B'" + kWhere},
      {counts("99999999999", "          3"), false, 11, 22,  // beyond 32 bits
       "N1 field of a COMMON record, columns 12-22: '99999999999'" + kWhere},
      {counts("          1", "          2") + " TEXT AFTER", true, 1, 2, ""},
  };
  st.idents = {5, 0, {'E', '1', '2', '3', '4'}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rest);
    input(line(keyed("COMMON", c.rest)) + line(keyed("COMMON", c.rest)));
    st.cntrol.n1 = 11;
    st.cntrol.n2 = 22;
    out.str("");
    end_status = -1;
    EXPECT_EQ(read(5), c.admitted ? std::optional<int>(kRecordRead) : std::nullopt);
    EXPECT_EQ(out.str(), c.admitted ? "" : kFormatErrorText);
    EXPECT_EQ(end_status, c.admitted ? -1 : kFormatError);
    EXPECT_EQ(take_err(), c.message.empty() ? "" : "sequr: a.x4:1: " + c.message + "\n");
    EXPECT_EQ(st.cntrol.code, kCommon);
    EXPECT_EQ(st.cntrol.n1, c.n1);
    EXPECT_EQ(st.cntrol.n2, c.n2);
    // As section text the same record is admitted.
    EXPECT_EQ(read(11), kRecordRead);
  }
}

// ---- Admission -----------------------------------------------------------------------

TEST_F(ReaderTest, AdmissionTable) {
  struct Kind {
    int code;
    std::string content;
  };
  const Kind kKinds[] = {
      {kNotKeyword, "TITLE      text"},
      {kTrans, keyed("REQUEST")},
      {kEntry, keyed("ENTRY", "       12345")},
      {kSubent, keyed("SUBENT", "    12345001")},
      {kBib, keyed("BIB", "          1          2")},
      {kCommon, keyed("COMMON", "          1          2")},
      {kData, keyed("DATA", "          1          2")},
      {kEndTrans, keyed("ENDLIB")},
      {kEndEntry, keyed("ENDENTRY")},
      {kEndSubent, keyed("ENDSUBENT")},
      {kEndBib, keyed("ENDBIB")},
      {kEndCommon, keyed("ENDCOMMON")},
      {kEndData, keyed("ENDDATA")},
      {kNoEntry, keyed("NOENTRY", "       12345")},
      {kNoSubent, keyed("NOSUBENT", "    12345002")},
      {kNoBib, keyed("NOBIB")},
      {kNoCommon, keyed("NOCOMMON")},
      {kNoData, keyed("NODATA")},
  };
  struct Row {
    int expected;
    std::vector<int> admitted;  // empty: every code
  };
  const Row kRows[] = {
      {1, {1, 2, 14}}, {2, {2, 14, 7}}, {3, {3, 15, 8}}, {4, {4, 16}}, {5, {5, 17}}, {6, {6, 18}},
      {7, {7}},        {8, {8}},        {9, {9}},        {10, {}},     {11, {}},     {12, {}},
  };
  std::string file;
  for (const Kind& k : kKinds) file += line(k.content);
  for (const Row& row : kRows) {
    input(file);
    std::uint64_t at = 0;
    for (const Kind& k : kKinds) {
      ++at;
      SCOPED_TRACE("expected " + std::to_string(row.expected) + ", line " + k.content);
      const bool admit = row.admitted.empty() || std::find(row.admitted.begin(), row.admitted.end(),
                                                           k.code) != row.admitted.end();
      out.str("");
      end_status = -1;
      const std::optional<int> got = read(row.expected);
      EXPECT_EQ(st.cntrol.code, k.code);
      const std::string e = take_err();
      if (admit) {
        EXPECT_EQ(got, kRecordRead);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(e, "");
      } else {
        EXPECT_EQ(got, std::nullopt);
        EXPECT_EQ(end_status, kFormatError);
        EXPECT_EQ(out.str(), kFormatErrorText);
        // The line, what was found (its keyword as written), and the words of what
        // is admitted there.
        const std::string key = k.content.substr(0, k.content.find(' '));
        const std::string found = k.code == kNotKeyword
                                      ? "a record that is not a keyword record"
                                      : (key[0] == 'E' ? "an " : "a ") + key + " record";
        const std::string head = "sequr: a.x4:" + std::to_string(at) + ": " + found + " where ";
        EXPECT_EQ(e.substr(0, head.size()), head) << e;
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
      }
    }
  }
}

// What each expected code names as admitted, and where the reader stands, in the
// diagnostic of a record it rejects.
TEST_F(ReaderTest, RejectionNamesWhatIsAdmittedAndWhere) {
  struct Case {
    int expected;
    std::string content;
    std::int32_t subent;  // before the line is read
    std::string message;
  };
  const Case kCases[] = {
      {1, keyed("SUBENT", "    12345001"), 0,
       "a SUBENT record where TRANS, LIB, ARCHIVE, REQUEST, ENTRY or NOENTRY was expected"},
      {2, keyed("TITLE", "text"), 999,
       "a record that is not a keyword record where ENTRY, NOENTRY or the closing record "
       "of the transmission was expected"},
      {3, keyed("BIB"), 2,
       "a BIB record where SUBENT, NOSUBENT or ENDENTRY was expected "
       "(in entry E1234)"},
      // The new entry number is taken, but the record stands in the old subentry.
      {4, keyed("ENTRY", "       99999"), 2,
       "an ENTRY record where BIB or NOBIB was expected (in subentry E1234002)"},
      {4, keyed("SUBENT", "    E1234003"), 2,
       "a SUBENT record where BIB or NOBIB was expected (in subentry E1234002)"},
      {5, keyed("ENDBIB"), 12,
       "an ENDBIB record where COMMON or NOCOMMON was expected "
       "(in subentry E1234012)"},
      {6, keyed("ENDSUBENT"), 2,
       "an ENDSUBENT record where DATA or NODATA was expected "
       "(in subentry E1234002)"},
      {9, keyed("DATA"), 1,
       "a DATA record where ENDSUBENT was expected: subentry 001 has no "
       "DATA section (in subentry E1234001)"},
      {9, keyed("NODATA"), 3,
       "a NODATA record where ENDSUBENT was expected "
       "(in subentry E1234003)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    input(line("first") + line(c.content));
    ASSERT_EQ(read(10), kRecordRead);
    st.idents = {c.subent, 0, {'E', '1', '2', '3', '4'}};
    out.str("");
    EXPECT_EQ(read(c.expected), std::nullopt);
    EXPECT_EQ(end_status, kFormatError);
    EXPECT_EQ(take_err(), "sequr: a.x4:2: " + c.message + "\n");
    EXPECT_EQ(out.str(), kFormatErrorText);
  }
}

// ---- Ends of the input and of the run ------------------------------------------------

TEST_F(ReaderTest, EndOfInput) {
  for (int expected = 1; expected <= 12; ++expected) {
    SCOPED_TRACE(expected);
    input(line("only line", 'q'));
    ASSERT_EQ(read(10), kRecordRead);
    const Record before = rec;
    st.cntrol = {kEndBib, 5, 6};
    st.idents = {7, 8, {'E', '1', '2', '3', '4'}};
    out.str("");
    end_status = -1;

    const std::optional<int> got = read(expected);
    if (expected == 1) {
      EXPECT_EQ(got, kInputEnded);
      EXPECT_EQ(out.str(), " **** Empty file\n\n");
    } else if (expected == 2) {
      EXPECT_EQ(got, kInputEnded);
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_EQ(got, std::nullopt);
      EXPECT_EQ(end_status, kFormatError);
      EXPECT_EQ(out.str(), kFormatErrorText);
    }
    // At the last line of the input, what was still expected and where.
    const std::string kWords[] = {"",
                                  "",
                                  "",
                                  "SUBENT, NOSUBENT or ENDENTRY",
                                  "BIB or NOBIB",
                                  "COMMON or NOCOMMON",
                                  "DATA or NODATA",
                                  "the closing record of the transmission",
                                  "ENDENTRY",
                                  "ENDSUBENT",
                                  "ENDBIB",
                                  "ENDCOMMON",
                                  "ENDDATA"};
    std::string want;
    if (expected >= 3) {
      want = "sequr: a.x4:1: end of input where " + kWords[expected] + " was expected" +
             (expected == 3 ? " (in entry E1234)" : " (in subentry E1234007)") + "\n";
    }
    EXPECT_EQ(take_err(), want);
    // Nothing changes when there is no line.
    EXPECT_EQ(text_of(rec), text_of(before));
    EXPECT_EQ(rec.flag, 'q');
    EXPECT_EQ(st.cntrol.code, kEndBib);
    EXPECT_EQ(st.cntrol.n1, 5);
    EXPECT_EQ(st.cntrol.n2, 6);
    EXPECT_EQ(st.idents.subent, 7);
    EXPECT_EQ(st.idents.seqnum, 8);
    EXPECT_EQ(std::string(st.idents.entry.data(), 5), "E1234");
  }
}

// The line of an end of input is the last line, however the lines end.
TEST_F(ReaderTest, EndOfInputNamesTheLastLine) {
  const std::string kInputs[] = {"a\nb\nc\n", "a\nb\nc", "a\r\nb\r\nc\r\n", "a\rb\rc\r", "a\rb\nc"};
  for (const std::string& bytes : kInputs) {
    SCOPED_TRACE(bytes);
    input(bytes);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(read(10), kRecordRead);
    EXPECT_EQ(read(10), std::nullopt);
    const std::string e = take_err();
    EXPECT_EQ(e.rfind("sequr: a.x4:3: end of input where ENDBIB was expected", 0), 0u) << e;
  }
}

TEST_F(ReaderTest, EmptyFile) {
  input("");
  EXPECT_EQ(read(1), kInputEnded);
  EXPECT_EQ(out.str(), " **** Empty file\n\n");
  EXPECT_EQ(st.cntrol.code, 0);
  EXPECT_EQ(read(2), kInputEnded);  // the end stays the end
}

TEST_F(ReaderTest, MalformedSubentryNumber) {
  const std::string_view kBad[] = {"1A2", " -x", "1.0", {"\0\0\0", 3}};
  for (std::string_view cols : kBad) {
    for (int expected : {3, 10}) {  // fatal also where the line is section text
      SCOPED_TRACE(std::string(cols) + " at " + std::to_string(expected));
      std::string content = keyed("SUBENT", "    12345");  // columns 15-19
      content += cols;
      input(line(content) + line(keyed("ENDSUBENT")));
      st.idents.subent = 6;
      out.str("");
      err.str("");
      EXPECT_EQ(read(expected), std::nullopt);
      EXPECT_EQ(end_status, kBadSubentry);
      EXPECT_EQ(err.str(), "sequr: a.x4:1: read subentry number: '" + std::string(cols) +
                               "' in columns 20-22 is not a number\n");
      EXPECT_EQ(out.str(), "");
      EXPECT_EQ(st.idents.subent, 6);
    }
  }
}

// ---- Warnings -----------------------------------------------------------------------

TEST_F(ReaderTest, FirstLineLongerThan80IsWarnedOnce) {
  const std::string x80(80, 'x');
  input(x80 + "\n" +                    // 1: 80 columns
        x80 + "\r\n" +                  // 2: 80 columns and a CR LF ending
        std::string(80, '\t') + "\n" +  // 3: a tab is one character here
        x80 + "\r" +                    // 4: 80 columns and a CR ending
        x80 + "y\n" +                   // 5: 81 columns
        std::string(200, 'z') + "\n");  // 6: longer still, but told once
  for (int i = 0; i < 6; ++i) ASSERT_EQ(read(10), kRecordRead);
  EXPECT_EQ(take_err(),
            "sequr: a.x4:5: warning: line longer than 80 characters; the columns after 80 are "
            "ignored (only the first such line is reported)\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(rec.flag, 'z');  // the line is read as before: column 80 is the flag
}

TEST_F(ReaderTest, CheckRestWarnsAtTheFirstLineWithText) {
  const std::string kWarning =
      ": warning: what follows the closing record of line 1 is not in the output\n";
  struct Case {
    std::string name;
    std::string rest;      // after the closing record, before a last line "MORE TEXT"
    std::uint64_t warned;  // line of the warning
  };
  const Case kCases[] = {
      {"nothing", "", 2},
      {"blanks, tabs and empty lines", "   \n\t \t\n\n\r\n" + std::string(100, ' ') + "\n", 7},
      {"a second transmission", "\nTRANS            0002\nENTRY\n", 3},
      {"text after blanks on its line", "  \t  x\n", 2},
      {"a long line is not warned about there", std::string(90, 'L') + "\n", 2},
      // Read as a record, this SUBENT would end the run with status 4.
      {"a malformed SUBENT record", keyed("SUBENT", "    123451A2") + "\n", 2},
      {"a NUL byte", std::string("\0\n", 2), 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    input(keyed("ENDTRANS") + "\n" + c.rest + "MORE TEXT\n");
    st.notes.long_line_told = false;
    ASSERT_EQ(read(2), kRecordRead);
    ASSERT_EQ(st.cntrol.code, kEndTrans);
    check_rest(st, 1);
    EXPECT_EQ(take_err(), "sequr: a.x4:" + std::to_string(c.warned) + kWarning);
    EXPECT_EQ(st.input.line(), c.warned) << "read on past the first line with text";
    EXPECT_EQ(out.str(), "");
  }
  // Nothing at all after the closing record.
  input(keyed("ENDTRANS") + "\n");
  ASSERT_EQ(read(2), kRecordRead);
  check_rest(st, 1);
  EXPECT_EQ(take_err(), "");
}

TEST_F(ReaderTest, ReadFailureEndsTheRun) {
  input(line("never read"));
  // The input's descriptor now refers to a directory, whose read fails with EISDIR.
  if (!testing::replace_with_directory(st.input.fd(), dir.path())) {
    GTEST_SKIP() << "a directory cannot be read through a descriptor here";
  }

  EXPECT_EQ(read(1), std::nullopt);
  EXPECT_EQ(end_status, kSystemError);
  EXPECT_EQ(err.str(), "sequr: " + path + ": read: " + std::strerror(EISDIR) + "\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace sequr
