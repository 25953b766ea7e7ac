// Tests of whole runs through run(), as the process entry makes them: every end caused
// by the input names its line, the real entries that break, the three line endings
// giving one output, the warnings, and the options of the first argument.
#include "resequence/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/run_end.h"
#include "records/run_state.h"
#include "resequence/options.h"
#include "support/run.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace sequr {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kFormatErrorText =
    " **** Input file format error - execution terminated\n\n";

// 2010-04-08 12:00 UTC: runs made in one test date their records alike.
std::time_t fixed_clock() { return 1270728000; }

// A keyword record: the keyword in columns 1-10, N1 right-justified in 12-22 and N2 in
// 23-33 (a date, for ENTRY and SUBENT records).
std::string kw(std::string_view key, std::string_view n1 = "", std::string_view n2 = "") {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%-10.10s %11.*s%11.*s", std::string(key).c_str(),
                static_cast<int>(n1.size()), n1.data(), static_cast<int>(n2.size()), n2.data());
  std::string s = buf;
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A well-formed transmission of one entry: subentry 001 (BIB, NOCOMMON), subentry 002
// (BIB, COMMON, DATA) and a NOSUBENT. Line numbers in the comments.
std::vector<std::string> base_lines() {
  return {
      kw("TRANS", "0001"),                     // 1
      kw("ENTRY", "12345", "20100408"),        // 2
      kw("SUBENT", "12345001", "20100408"),    // 3
      kw("BIB", "1", "1"),                     // 4
      "TITLE      T",                          // 5
      kw("ENDBIB", "1"),                       // 6
      kw("NOCOMMON"),                          // 7
      kw("ENDSUBENT", "3"),                    // 8
      kw("SUBENT", "12345002", "20100408"),    // 9
      kw("BIB", "1", "1"),                     // 10
      "TITLE      T2",                         // 11
      kw("ENDBIB", "1"),                       // 12
      kw("COMMON", "1", "3"),                  // 13
      "EN",                                    // 14
      "MEV",                                   // 15
      "1.0",                                   // 16
      kw("ENDCOMMON", "3"),                    // 17
      kw("DATA", "2", "1"),                    // 18
      "EN         DATA",                       // 19
      "MEV        MB",                         // 20
      "1.0        2.0",                        // 21
      kw("ENDDATA", "3"),                      // 22
      kw("ENDSUBENT", "13"),                   // 23
      kw("NOSUBENT", "12345003", "20100408"),  // 24
      kw("ENDENTRY", "3"),                     // 25
      kw("ENDTRANS", "1"),                     // 26
  };
}

std::string joined(const std::vector<std::string>& lines, std::string_view ending = "\n") {
  std::string s;
  for (const std::string& l : lines) s.append(l).append(ending);
  return s;
}

// The base with line n (1-based) replaced, or with a line put in before line n, or cut
// after line n.
std::string replaced(int n, const std::string& text) {
  auto lines = base_lines();
  lines[static_cast<std::size_t>(n - 1)] = text;
  return joined(lines);
}
std::string inserted(int n, const std::string& text) {
  auto lines = base_lines();
  lines.insert(lines.begin() + (n - 1), text);
  return joined(lines);
}
std::string cut_after(int n) {
  auto lines = base_lines();
  lines.resize(static_cast<std::size_t>(n));
  return joined(lines);
}

struct Outcome {
  int status;
  std::string out, err, output;
};

class RunTest : public ::testing::Test {
 protected:
  // Runs the tool with the arguments after the program name, in the test's directory.
  Outcome run_args(const std::vector<std::string>& args, std::string answers = {}) {
    std::vector<const char*> argv = {"sequr"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::istringstream in(std::move(answers));
    std::ostringstream out, err;
    RunState st(in, out, err);
    st.clock = fixed_clock;
    const int status = run(st, static_cast<int>(argv.size() - 1), argv.data());
    return {status, out.str(), err.str(), {}};
  }

  // Writes bytes as the input file name and runs the tool on it by its full path.
  Outcome run_on(std::string_view bytes, const std::string& name = "in.x4") {
    const std::string path = dir.file(name);
    write_file(path, bytes);
    Outcome o = run_args({path});
    o.output = read_file(path + ".sqr");
    return o;
  }

  // "sequr: PATH:LINE: " for the input file name.
  std::string at(std::uint64_t line, const std::string& name = "in.x4") {
    return "sequr: " + dir.file(name) + ":" + std::to_string(line) + ": ";
  }

  TempDir dir;
};

// ---- Every end caused by the input names its line ------------------------------------

// An output record: the content text in columns 1-66, then accession number, subentry
// and sequence number.
std::string out_line(std::string_view text, std::string_view entry, int subent, int seq) {
  char id[16];
  std::snprintf(id, sizeof id, "%3d%5d", subent, seq);
  return testing::text66(text) + std::string(entry) + id + ' ';
}

// The walk over the hierarchy: stale counts recounted, every record numbered in its
// subentry, dates completed, the header and closing records built; with and without a
// transmission record of the input.
TEST_F(RunTest, WalkNumbersCountsAndDates) {
  auto stale = base_lines();
  stale[1] = kw("ENTRY", "A1234", "100408");  // six-digit date
  stale[2] = kw("SUBENT", "A1234001", "20100408");
  stale[3] = kw("BIB", "9", "9");
  stale[5] = kw("ENDBIB", "7");
  stale[7] = kw("ENDSUBENT", "99");
  stale[8] = kw("SUBENT", "A1234002");  // no date
  stale[12] = kw("COMMON", "0", "0");
  stale[16] = kw("ENDCOMMON");
  stale[17] = kw("DATA", "7", "7");
  stale[21] = kw("ENDDATA", "0");
  stale[22] = kw("ENDSUBENT");
  stale[23] = kw("NOSUBENT", "A1234003", "20100408");
  stale[24] = kw("ENDENTRY", "0");
  stale[25] = kw("ENDTRANS", "5");
  const std::vector<std::string> kEntry = {
      out_line("ENTRY            A1234   19100408", "A1234", 0, 1),
      out_line("SUBENT        A1234001   20100408", "A1234", 1, 1),
      out_line("BIB                  1          1", "A1234", 1, 2),
      out_line("TITLE      T", "A1234", 1, 3),
      out_line("ENDBIB               1          0", "A1234", 1, 4),
      out_line("NOCOMMON             0          0", "A1234", 1, 5),
      out_line("ENDSUBENT            4          0", "A1234", 1, 99999),
      out_line("SUBENT        A1234002   20100408", "A1234", 2, 1),
      out_line("BIB                  1          1", "A1234", 2, 2),
      out_line("TITLE      T2", "A1234", 2, 3),
      out_line("ENDBIB               1          0", "A1234", 2, 4),
      out_line("COMMON               1          3", "A1234", 2, 5),
      out_line("EN", "A1234", 2, 6),
      out_line("MEV", "A1234", 2, 7),
      out_line("1.0", "A1234", 2, 8),
      out_line("ENDCOMMON            3          0", "A1234", 2, 9),
      out_line("DATA                 2          1", "A1234", 2, 10),
      out_line("EN         DATA", "A1234", 2, 11),
      out_line("MEV        MB", "A1234", 2, 12),
      out_line("1.0        2.0", "A1234", 2, 13),
      out_line("ENDDATA              3          0", "A1234", 2, 14),
      out_line("ENDSUBENT           13          0", "A1234", 2, 99999),
      out_line("NOSUBENT      A1234003   20100408", "A1234", 3, 1),
      out_line("ENDENTRY             3          0", "A1234", 999, 99999),
  };
  struct Case {
    const char* what;
    std::vector<std::string> input;
    std::string header;  // columns 1-66 of the header record
    std::string closing;
  };
  const std::vector<std::string> no_trans(stale.begin() + 1, stale.end() - 1);
  const Case kCases[] = {
      {"with a transmission record", stale, "TRANS             0001   20100408",
       "ENDTRANS             1          0"},
      {"beginning with ENTRY", no_trans, "TRANS                    20100408",
       "ENDTRANS             1          0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Outcome o = run_on(joined(c.input));
    ASSERT_EQ(o.status, kOk) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<std::string> want = {out_line(c.header, "A0000", 0, 0)};
    want.insert(want.end(), kEntry.begin(), kEntry.end());
    want.push_back(out_line(c.closing, "Z9999", 999, 99999));
    EXPECT_EQ(o.output, joined(want));
    EXPECT_NE(o.out.find(" Output file labeled\n  TRANS  "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n A1234\n"), std::string::npos) << o.out;
    EXPECT_FALSE(testing::exists(dir.file("in.x4.sqr_")));
  }
}

TEST_F(RunTest, BrokenInputsNameTheirLine) {
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    std::uint64_t line;
    std::vector<std::string> words;  // all in the message
  };
  const std::string no_final_lf = [] {
    std::string s = cut_after(20);
    s.pop_back();
    return s;
  }();
  const Case kCases[] = {
      {"a SUBENT record right after another",
       inserted(10, kw("SUBENT", "12345003")),
       1,
       10,
       {"a SUBENT record", "where BIB or NOBIB was expected", "(in subentry 12345002)"}},
      {"a record after a NOSUBENT",
       replaced(25, kw("BIB", "1", "1")),
       1,
       25,
       {"a BIB record", "where SUBENT, NOSUBENT or ENDENTRY was expected", "(in entry 12345)"}},
      {"a text line where ENDSUBENT belongs",
       inserted(8, "TITLE      stray"),
       1,
       8,
       {"a record that is not a keyword record", "where ENDSUBENT was expected",
        "(in subentry 12345001)"}},
      {"a DATA section in subentry 001",
       inserted(8, kw("DATA", "1", "1")),
       1,
       8,
       {"a DATA record", "ENDSUBENT", "subentry 001 has no DATA section"}},
      {"a second transmission record",
       inserted(2, kw("TRANS", "0002")),
       1,
       2,
       {"a TRANS record", "where ENTRY, NOENTRY or the closing record of the transmission"}},
      {"a first record that opens nothing",
       replaced(1, kw("SUBENT", "12345001")),
       1,
       1,
       {"a SUBENT record", "TRANS, LIB, ARCHIVE, REQUEST, ENTRY or NOENTRY"}},
      {"letters in N1 of a BIB record",
       replaced(10, kw("BIB", "12A", "1")),
       1,
       10,
       {"N1 field of a BIB record", "columns 12-22", "'        12A'", "(in subentry 12345002)"}},
      {"a letter in N2 of a DATA record",
       replaced(18, kw("DATA", "2", "x")),
       1,
       18,
       {"N2 field of a DATA record", "columns 23-33", "'          x'"}},
      {"end of input where BIB belongs",
       cut_after(3),
       1,
       3,
       {"end of input", "BIB or NOBIB was expected", "(in subentry 12345001)"}},
      {"end of input inside a BIB section",
       cut_after(11),
       1,
       11,
       {"end of input", "ENDBIB was expected", "(in subentry 12345002)"}},
      {"end of input inside a COMMON section",
       cut_after(15),
       1,
       15,
       {"end of input", "ENDCOMMON was expected"}},
      {"end of input inside a DATA section, no final LF",
       no_final_lf,
       1,
       20,
       {"end of input", "ENDDATA was expected"}},
      {"end of input where ENDSUBENT belongs",
       cut_after(7),
       1,
       7,
       {"end of input", "ENDSUBENT was expected"}},
      {"end of input inside an entry",
       cut_after(23),
       1,
       23,
       {"end of input", "SUBENT, NOSUBENT or ENDENTRY was expected", "(in entry 12345)"}},
      {"a malformed subentry number",
       replaced(9, kw("SUBENT", "123450A2")),
       4,
       9,
       {"read subentry number: '0A2' in columns 20-22 is not a number"}},
      {"CR line endings: each CR ends a line",
       [] {
         auto lines = base_lines();
         lines.insert(lines.begin() + 9, kw("SUBENT", "12345003"));
         return joined(lines, "\r");
       }(),
       1,
       10,
       {"a SUBENT record", "BIB or NOBIB"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_on(c.bytes);
    EXPECT_EQ(o.status, c.status);
    const std::string head = at(c.line);
    ASSERT_EQ(o.err.substr(0, head.size()), head) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    for (const std::string& w : c.words) EXPECT_NE(o.err.find(w), std::string::npos) << w;
    // The console keeps its message as it was; status 4 has none.
    const bool console_message =
        o.out.size() >= kFormatErrorText.size() &&
        o.out.substr(o.out.size() - kFormatErrorText.size()) == kFormatErrorText;
    EXPECT_EQ(console_message, c.status == 1);
  }
}

// The entries of the public library that break the hierarchy: a SUBENT record follows
// another, and the diagnostic points at the second one.
TEST_F(RunTest, BrokenRealEntries) {
  struct Case {
    std::string entry;
    std::uint64_t line;
    std::string subentry;  // the one still open
  };
  const Case kCases[] = {
      {"A0579", 160, "A0579013"}, {"A1395", 18, "A1395002"}, {"F1392", 54, "F1392003"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entry);
    const std::string bytes = read_file(std::string(SEQUR_TEST_DATA) + "/exfor/" + c.entry + ".x4");
    ASSERT_FALSE(bytes.empty());
    const Outcome o = run_on(bytes, c.entry + ".x4");
    EXPECT_EQ(o.status, kFormatError);
    EXPECT_EQ(o.err, at(c.line, c.entry + ".x4") +
                         "a SUBENT record where BIB or NOBIB was expected (in subentry " +
                         c.subentry + ")\n");
    // Every record before the break is in the output, after the header record.
    EXPECT_EQ(o.output.size(), 81 * c.line);
  }
}

// ---- Line endings ----------------------------------------------------------------

TEST_F(RunTest, LfCrLfAndCrGiveTheSameRun) {
  const std::string real = read_file(std::string(SEQUR_TEST_DATA) + "/exfor/10232.x4");
  ASSERT_FALSE(real.empty());
  const std::string kLf[] = {joined(base_lines()), real};
  for (const std::string& lf : kLf) {
    SCOPED_TRACE(lf.substr(0, 40));
    const Outcome want = run_on(lf);
    ASSERT_EQ(want.status, kOk) << want.err;
    ASSERT_EQ(want.err, "");
    // The same lines with other endings; mixed: LF, CR LF and CR in turn.
    auto with = [&lf](std::string_view ending) {
      static constexpr std::string_view kTurns[] = {"\n", "\r\n", "\r"};
      std::string s;
      std::size_t i = 0;
      for (char c : lf) {
        if (c != '\n') {
          s += c;
        } else {
          s += ending.empty() ? kTurns[i++ % 3] : ending;
        }
      }
      return s;
    };
    std::string cr_unended = with("\r");
    cr_unended.pop_back();
    struct Form {
      const char* name;
      std::string bytes;
    };
    const Form kForms[] = {{"CR LF", with("\r\n")},
                           {"CR", with("\r")},
                           {"mixed", with("")},
                           {"CR, last line without an ending", cr_unended}};
    for (const Form& f : kForms) {
      SCOPED_TRACE(f.name);
      const Outcome o = run_on(f.bytes);
      EXPECT_EQ(o.status, kOk);
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, want.out);
      EXPECT_EQ(o.output, want.output);
    }
  }
}

// ---- Warnings ----------------------------------------------------------------------

TEST_F(RunTest, LongLinesAreWarnedAboutOnce) {
  const std::string title = "TITLE      T" + std::string(68, ' ');  // 80 columns
  auto lines = base_lines();
  lines[4] = title + "tail past column 80";
  lines[10] = title + "another";
  const Outcome o = run_on(joined(lines));
  EXPECT_EQ(o.status, kOk);
  EXPECT_EQ(o.err, at(5) +
                       "warning: line longer than 80 characters; the columns after 80 "
                       "are ignored (only the first such line is reported)\n");
  // The run is that of the lines cut at column 80.
  lines[4] = lines[10] = title;
  const Outcome cut = run_on(joined(lines));
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(o.output, cut.output);
}

TEST_F(RunTest, RecordsAfterTheClosingRecord) {
  const Outcome alone = run_on(joined(base_lines()));
  ASSERT_EQ(alone.status, kOk);
  const std::string kWarning =
      "warning: what follows the closing record of line 26 is not in the output\n";
  struct Case {
    std::string name;
    std::string after;
    std::string err;
  };
  const Case kCases[] = {
      {"a second transmission appended", "\n \t\n" + joined(base_lines()), at(29) + kWarning},
      {"blank lines and tabs only", "\n\t\n   \r\n" + std::string(120, ' ') + "\n", ""},
      {"a long line there draws only this warning", std::string(100, 'x') + "\n",
       at(27) + kWarning},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_on(joined(base_lines()) + c.after);
    EXPECT_EQ(o.status, kOk);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, alone.out);
    EXPECT_EQ(o.output, alone.output);
  }
  // Without a closing record the transmission ends with the input: nothing follows.
  auto lines = base_lines();
  lines.pop_back();
  EXPECT_EQ(run_on(joined(lines)).err, "");
}

// An entry whose subentries 002 and 003 each hold a BIB section of `records` text
// records, then ENDBIB, NOCOMMON and NODATA.
std::string big_subentries(int records) {
  std::vector<std::string> lines = {kw("ENTRY", "12345", "20100408"),
                                    kw("SUBENT", "12345001", "20100408"), kw("NOBIB"),
                                    kw("NOCOMMON"), kw("ENDSUBENT")};
  for (std::string_view sub : {"12345002", "12345003"}) {
    lines.push_back(kw("SUBENT", sub, "20100408"));
    lines.push_back(kw("BIB", "1", "1"));
    for (int i = 0; i < records; ++i) lines.push_back(i % 2 == 0 ? "TITLE      x" : "           y");
    lines.push_back(kw("ENDBIB"));
    lines.push_back(kw("NOCOMMON"));
    lines.push_back(kw("NODATA"));
    lines.push_back(kw("ENDSUBENT"));
  }
  lines.push_back(kw("ENDENTRY"));
  return joined(lines);
}

TEST_F(RunTest, SequenceNumbersPast99999AreWarnedAboutOnce) {
  // SUBENT is record 1, BIB 2, the records from 3, then ENDBIB, NOCOMMON and NODATA:
  // with 99994 records NODATA is 99999, with one more it is 100000.
  const Outcome fits = run_on(big_subentries(99994));
  EXPECT_EQ(fits.status, kOk);
  EXPECT_EQ(fits.err, "");
  EXPECT_EQ(fits.output.find("*****"), std::string::npos);

  const Outcome past = run_on(big_subentries(99995));
  EXPECT_EQ(past.status, kOk);
  // Named at the SUBENT record of the first such subentry (line 6), once.
  EXPECT_EQ(past.err, at(6) +
                          "warning: sequence numbers of subentry 12345002 pass 99999 "
                          "and are written as *****\n");
  EXPECT_NE(past.output.find("12345  2*****"), std::string::npos);
}

// ---- Options ----------------------------------------------------------------------

// Each test in the test's directory as the working directory, so that any file a run
// touches shows.
class OptionsTest : public RunTest {
 protected:
  void SetUp() override {
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    write_file("a.x4", joined(base_lines()));
  }
  void TearDown() override { std::filesystem::current_path(cwd_); }

  static std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path cwd_;
};

TEST_F(OptionsTest, HelpAndVersionPrintAndTouchNoFile) {
  const std::string kVersionLine =
      "sequr " + std::string(kRelease) + " (SEQUR Version 2010-04-08)\n";
  const Outcome help = run_args({"--help"});
  EXPECT_EQ(help.status, kOk);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: sequr", 0), 0u) << help.out;
  for (std::string_view w :
       {"sequr [--date YYYY-MM-DD] [INPUT-FILE]", "-- INPUT-FILE", ".sqr", "a.x4", "scratch file",
        "Exit status", "12", "-h, --help", "--version", "--date YYYY-MM-DD", "SOURCE_DATE_EPOCH"}) {
    EXPECT_NE(help.out.find(w), std::string::npos) << w;
  }
  EXPECT_EQ(help.out.find("SEQUR (Version"), std::string::npos) << "a banner";

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case kCases[] = {
      {{"-h"}, help.out},
      {{"--help", "a.x4"}, help.out},
      {{"--version"}, kVersionLine},
      {{"--version", "--help"}, kVersionLine},
      {{"--date", "2011-05-06", "--version"}, kVersionLine},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome o = run_args(c.args, "never read\n");
    EXPECT_EQ(o.status, kOk);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"a.x4"});
  // The version printed is the banner's.
  const Outcome banner = run_args({"a.x4"});
  EXPECT_NE(banner.out.find(" SEQUR (Version 2010-04-08) run on "), std::string::npos);
}

TEST_F(OptionsTest, OnlyTheFirstArgumentIsAnOption) {
  write_file("-n.x4", joined(base_lines()));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;  // the input name the dialogue shows
    std::string err;
  };
  const Case kCases[] = {
      {{"--", "-n.x4"}, kOk, "-n.x4", ""},
      {{"--", "--help"}, kNoInput, "--help", "sequr: --help: open: No such file or directory\n"},
      {{"-x"}, kNoInput, "-x", "sequr: -x: open: No such file or directory\n"},
      {{"a.x4", "--help"}, kOk, "a.x4", ""},
      {{"a.x4", "--version"}, kOk, "a.x4", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Outcome o = run_args(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_NE(o.out.find(" Input file specs------>  Input file: " + c.shown + "\n"),
              std::string::npos)
        << o.out;
  }
  EXPECT_EQ(read_file("-n.x4.sqr"), read_file("a.x4.sqr"));

  // "--" alone leaves no argument: the dialogue asks.
  const Outcome asked = run_args({"--"}, "\n\n");
  EXPECT_EQ(asked.status, kOk) << asked.err;
  EXPECT_NE(asked.out.find(" ---OK:TNAM=a.sqr_\n"), std::string::npos) << asked.out;
  EXPECT_EQ(read_file("a.sqr"), read_file("a.x4.sqr"));
}

// The run date of a run: --date before the names in each form, SOURCE_DATE_EPOCH beneath
// it; a malformed value of either ends the run before the banner and before any file is
// opened or created, also before the dialogue would ask.
TEST_F(OptionsTest, RunDateFromTheCommandLineOrTheEnvironment) {
  std::optional<std::string> saved;
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH")) saved = e;
  struct Case {
    std::vector<std::string> args;
    const char* epoch;
    std::string err;  // "": the run goes on
  };
  const Case kRefused[] = {
      {{"--date", "2010-02-30", "a.x4"},
       nullptr,
       "sequr: --date \"2010-02-30\": not a date YYYY-MM-DD of the years 1000-9999\n"},
      {{"--date=abc", "a.x4"},
       nullptr,
       "sequr: --date \"abc\": not a date YYYY-MM-DD of the years 1000-9999\n"},
      {{"--date"}, nullptr, "sequr: --date \"\": not a date YYYY-MM-DD of the years 1000-9999\n"},
      {{"--date", "2011-05-06", "--date", "2011-05-32", "a.x4"},
       nullptr,
       "sequr: --date \"2011-05-32\": not a date YYYY-MM-DD of the years 1000-9999\n"},
      {{"a.x4"},
       "1e9",
       "sequr: SOURCE_DATE_EPOCH \"1e9\": not a number of seconds since 1970-01-01 00:00 UTC "
       "from 0 to 253402300799\n"},
      {{},
       "-5",
       "sequr: SOURCE_DATE_EPOCH \"-5\": not a number of seconds since 1970-01-01 00:00 UTC "
       "from 0 to 253402300799\n"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.err);
    testing::set_env("SOURCE_DATE_EPOCH", c.epoch);
    const Outcome o = run_args(c.args, "never read\n");
    EXPECT_EQ(o.status, kSystemError);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(listing(), std::vector<std::string>{"a.x4"});
  }

  struct Dated {
    std::vector<std::string> args;
    const char* epoch;
    std::string banner;  // the date the banner shows
    std::string header;  // columns 26-33 of the header record
  };
  const Dated kDated[] = {
      {{"--date", "2011-05-06", "a.x4"}, nullptr, "06-May-2011", "20110506"},
      {{"--date=2011-05-06", "--", "a.x4"}, nullptr, "06-May-2011", "20110506"},
      {{"--date", "2011-05-06", "--date=2012-01-02", "a.x4"}, nullptr, "02-Jan-2012", "20120102"},
      {{"a.x4"}, "1262305800", "01-Jan-2010", "20100101"},
      {{"--date", "2011-05-06", "a.x4"}, "1262305800", "06-May-2011", "20110506"},
      {{"a.x4"}, "", "08-Apr-2010", "20100408"},
  };
  for (const Dated& c : kDated) {
    SCOPED_TRACE(c.args[0] + " " + c.banner);
    testing::set_env("SOURCE_DATE_EPOCH", c.epoch);
    const Outcome o = run_args(c.args);
    EXPECT_EQ(o.status, kOk) << o.err;
    EXPECT_NE(o.out.find(" run on " + c.banner + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" Input file specs------>  Input file: a.x4\n"), std::string::npos);
    EXPECT_EQ(read_file("a.x4.sqr").substr(25, 8), c.header);
  }
  testing::set_env("SOURCE_DATE_EPOCH", saved ? saved->c_str() : nullptr);
}

}  // namespace
}  // namespace sequr
