// Tests of the file dialogue: its console text in both modes, the retry loop and the
// open diagnostic of every name tried, the name rules (long names, "~/", blanks,
// carriage returns), the refusal of names that would destroy the input or the output,
// and the failures that end the run.
#include "setup/dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "records/run_end.h"
#include "support/run.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace sequr {
namespace {

namespace fs = std::filesystem;
using testing::exists;
using testing::read_file;
using testing::write_file;

using testing::kReturned;
using testing::status_of;
// These two records stand in for a real input. They serve twice: the first line shows that the
// right file was opened, and the full text shows that a refused run left the file untouched.
constexpr std::string_view kRecords = "ENTRY            22524   20180429\nENDENTRY\n";
constexpr std::string_view kEndOfInput =
    "sequr: standard input: read answer: end of input reached\n";

// One call of tapes over string streams.
struct Session {
  // The streams come before st because members are initialised in declaration order and st is
  // built from all three. Moving st above them would hand it streams that are not yet constructed.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  RunState st{in, out, err};
  Name name{};
  // kReturned means that tapes came back normally. Any other value is the status with which it
  // ended the run.
  int status = kReturned;

  std::string first_line() {
    char cols[InFile::kKeep];
    int len = 0;
    if (st.input.next_line(cols, len) != InFile::kLine) return "<none>";
    return std::string(cols, static_cast<std::size_t>(len));
  }
};

// Cuts the blank padding at the end but keeps leading blanks, which belong to the name. For an
// all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
std::string shown(const Name& name) {
  std::string s(name.data(), name.size());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The text of a dialogue that opens both files, as string streams see it (the user's
// line breaks are not echoed there): the offered defaults, then the names taken.
std::string dialogue(std::string_view default_in, std::string_view in, std::string_view default_out,
                     std::string_view out, std::string_view tmp) {
  // Each prompt ends in a blank and the line after it begins with one. As the answer's line feed
  // is not echoed, the two meet on one line with two blanks between them, as in "------>  Input
  // file: run1.x4".
  std::string s;
  s.append(" Default input file: ").append(default_in).append("\n\n Input file specs------> ");
  s.append(" Input file: ").append(in).append("\n Default output file: ").append(default_out);
  s.append("\n\n Output file specs-----> ").append(" Output file: ").append(out);
  s.append("\n ---OK:TNAM=").append(tmp).append("\n");
  return s;
}

// The same with an argument: the defaults are the names taken.
std::string dialogue(std::string_view in, std::string_view out, std::string_view tmp) {
  return dialogue(in, in, out, out, tmp);
}

// Typed names: up to and including the "Output file: " line.
std::string up_to_output(std::string_view input, std::string_view output) {
  // The defaults are fixed to a.x4 and a.sqr, so this fits sessions started with a.x4 and argc 0.
  // The scratch name can be empty because everything from " ---OK" on is cut away; the line feed
  // after the output name stays.
  std::string text = dialogue("a.x4", input, "a.sqr", output, "");
  return text.substr(0, text.find(" ---OK"));
}

// Each test runs in a fresh working directory holding run1.x4.
class TapesTest : public ::testing::Test {
 protected:
  // The environment values are copied into strings because a later set_env may invalidate the
  // pointers from getenv. An empty optional records an unset variable, which must stay distinct
  // from one set to an empty string. The directory change has to precede the relative write_file.
  void SetUp() override {
    cwd_ = fs::current_path();
    if (const char* home = std::getenv("HOME")) home_ = home;
    if (const char* profile = std::getenv("USERPROFILE")) profile_ = profile;
    fs::current_path(dir_.path());
    write_file("run1.x4", kRecords);
  }
  // Leaves the temporary directory before dir_ is destroyed, since some systems refuse to remove
  // the current directory. Passing nullptr unsets a variable that was not set before the test.
  void TearDown() override {
    fs::current_path(cwd_);
    testing::set_env("HOME", home_ ? home_->c_str() : nullptr);
    testing::set_env("USERPROFILE", profile_ ? profile_->c_str() : nullptr);
  }

  // Runs tapes once with answers as the whole of standard input; argc 0 selects the typed
  // dialogue. status_of turns an ended run into a value, so the session and its texts can be
  // examined after a failure too. The name goes in blank-padded and is replaced by the name
  // finally taken. The session lives on the heap so that st and the streams it was built from keep
  // their addresses.
  static std::unique_ptr<Session> call(std::string_view input_name, int argc,
                                       std::string answers = {}) {
    auto s = std::make_unique<Session>();
    s->in.str(std::move(answers));
    s->name = padded<kNameCols>(input_name);
    s->status = status_of([&] { tapes(s->st, s->name, argc); });
    return s;
  }

  // The entries of the working directory, sorted.
  static std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;

 private:
  fs::path cwd_;
  std::optional<std::string> home_;
  std::optional<std::string> profile_;
};

TEST_F(TapesTest, WithArgumentShowsTheSevenLinesAndReadsNothing) {
  // The output name is the whole argument plus ".sqr", and the scratch name adds "_" to that:
  // run1.x4, run1.x4.sqr, run1.x4.sqr_. The second pass also replaces the output that the first
  // one left.
  for (int argc : {1, 3}) {  // further arguments only make the count non-zero
    SCOPED_TRACE(argc);
    auto s = call("run1.x4", argc, "typed.x4\n");
    ASSERT_EQ(s->status, kReturned) << s->err.str();
    EXPECT_EQ(s->out.str(),
              " Default input file: run1.x4\n"
              "\n"
              " Input file specs------>  Input file: run1.x4\n"
              " Default output file: run1.x4.sqr\n"
              "\n"
              " Output file specs----->  Output file: run1.x4.sqr\n"
              " ---OK:TNAM=run1.x4.sqr_\n");
    EXPECT_EQ(s->err.str(), "");
    // "typed.x4" is offered as an answer that must stay unread: a position still at 0 shows that
    // nothing was extracted from the stream.
    EXPECT_EQ(s->in.tellg(), 0) << "an answer was read";
    EXPECT_EQ(shown(s->st.units.tmpnam), "run1.x4.sqr_");
    EXPECT_EQ(s->first_line(), "ENTRY            22524   20180429");
    EXPECT_TRUE(s->st.output.is_open());
    EXPECT_EQ(read_file("run1.x4.sqr"), "");
    // tapes records the scratch name but does not create the file.
    EXPECT_FALSE(exists("run1.x4.sqr_"));
  }
}

TEST_F(TapesTest, WithoutArgumentEnterKeepsTheDefaults) {
  write_file("a.x4", "TRANS\n");
  write_file("a.sqr", "an older output\n");  // replaced without warning
  // The first line feed answers the input prompt and the second the output prompt.
  auto s = call("a.x4", 0, "\n\n");
  ASSERT_EQ(s->status, kReturned) << s->err.str();
  EXPECT_EQ(s->out.str(),
            " Default input file: a.x4\n"
            "\n"
            " Input file specs------>  Input file: a.x4\n"
            " Default output file: a.sqr\n"
            "\n"
            " Output file specs----->  Output file: a.sqr\n"
            " ---OK:TNAM=a.sqr_\n");
  EXPECT_EQ(s->first_line(), "TRANS");
  // The older text is already gone when tapes returns, before any record has been written.
  EXPECT_EQ(read_file("a.sqr"), "");
  EXPECT_EQ(shown(s->st.units.tmpnam), "a.sqr_");
}

TEST_F(TapesTest, TypedNamesReplaceTheDefaults) {
  write_file("  lead.x4", "LEAD\n");
  // An answer is reduced before it is judged: the carriage return and trailing blanks go first. "
  // \r" therefore counts as blank and keeps the default, and "run1.x4" followed by 500 blanks is a
  // name of 7 characters, not one of 507 that would be refused.
  struct Case {
    const char* what;
    std::string answers;
    std::string input, output;  // as shown, and as file names
  } cases[] = {
      {"two names", "run1.x4\nout.x4\n", "run1.x4", "out.x4"},
      {"carriage returns dropped", "run1.x4\r\nout.x4\r\n", "run1.x4", "out.x4"},
      {"trailing blanks dropped", "run1.x4   \nout.x4 \n", "run1.x4", "out.x4"},
      {"leading blanks kept", "  lead.x4\n o u t\n", "  lead.x4", " o u t"},
      {"blank answers keep the defaults", "   \n \r\n", "a.x4", "a.sqr"},
      {"last answer without a line feed", "run1.x4\nout.x4", "run1.x4", "out.x4"},
      {"blanks past column 400 dropped", "run1.x4" + std::string(500, ' ') + "\nout.x4\n",
       "run1.x4", "out.x4"},
  };
  // The row of blank answers falls back on this default, so it has to exist.
  write_file("a.x4", "TRANS\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several rows share out.x4. Removing it first makes the existence check below prove that this
    // row created it; removing a file that is not there is no error.
    fs::remove(c.output);
    auto s = call("a.x4", 0, c.answers);
    ASSERT_EQ(s->status, kReturned) << s->err.str();
    // A typed input name does not change the default output name.
    EXPECT_EQ(s->out.str(), dialogue("a.x4", c.input, "a.sqr", c.output, c.output + "_"));
    EXPECT_EQ(shown(s->name), c.input);
    EXPECT_TRUE(exists(c.output));
    EXPECT_EQ(shown(s->st.units.tmpnam), c.output + "_");
  }
}

TEST_F(TapesTest, RetryUntilANameOpens) {
  // The blank first answer takes the default a.x4, which does not exist here. Three failures then
  // give three retry prompts, the fourth name opens, and the final blank line accepts a.sqr. Names
  // typed at the retry prompt are not shown in an " Input file: " line.
  auto s = call("a.x4", 0, "\nmissing.x4\n  run1.x4\nrun1.x4\n\n");
  ASSERT_EQ(s->status, kReturned) << s->err.str();
  const std::string retry = "\n *** Input file not found\n     Enter new file or <cr> to exit--> ";
  EXPECT_EQ(s->out.str(),
            " Default input file: a.x4\n\n Input file specs------>  Input file: a.x4\n" + retry +
                retry + retry +  // a.x4, missing.x4 and "  run1.x4" do not exist
                " Default output file: a.sqr\n\n Output file specs----->  Output file: a.sqr\n"
                " ---OK:TNAM=a.sqr_\n");
  EXPECT_EQ(s->first_line(), "ENTRY            22524   20180429");
  EXPECT_TRUE(exists("a.sqr"));
  EXPECT_EQ(s->err.str(),
            "sequr: a.x4: open: No such file or directory\n"
            "sequr: missing.x4: open: No such file or directory\n"
            "sequr:   run1.x4: open: No such file or directory\n");
  EXPECT_EQ(s->st.notes.name, "run1.x4");  // the name diagnostics give the input
}

TEST_F(TapesTest, BlankRetryAnswerEndsWithStatus2) {
  // A blank answer keeps the default at the first prompt but ends the run at the retry prompt. The
  // valid name after it must stay unused: had the dialogue read on, it would have opened run1.x4
  // and created an output.
  auto s = call("a.x4", 0, "missing.x4\n  \r\nrun1.x4\n");
  EXPECT_EQ(s->status, kNoInput);
  EXPECT_EQ(s->out.str(),
            " Default input file: a.x4\n\n Input file specs------>  Input file: missing.x4\n"
            "\n *** Input file not found\n     Enter new file or <cr> to exit--> ");
  // The blank answer is no name tried.
  EXPECT_EQ(s->err.str(), "sequr: missing.x4: open: No such file or directory\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"run1.x4"});
}

TEST_F(TapesTest, InputThatCannotBeOpenedWithArgumentEndsWithStatus2) {
  fs::create_directory("dir.x4");
  // With an argument there is no retry, just one closing message. The NUL row needs explicit
  // lengths, 8 for the name and 40 for the diagnostic, because a plain literal would stop at the
  // NUL. As run1.x4 exists, a name cut there would open the wrong file instead of failing.
  struct Case {
    const char* what;
    std::string name;
    std::string output;  // default output name as shown
    std::string err;
  } cases[] = {
      {"missing file", "missing.x4", "missing.x4.sqr",
       "sequr: missing.x4: open: No such file or directory\n"},
      {"a directory", "dir.x4", "dir.x4.sqr", "sequr: dir.x4: open: Is a directory\n"},
      {"empty argument", "", ".sqr", "sequr: : open: the file name is empty\n"},
      {"trailing blanks are not part of the name", "missing.x4  ", "missing.x4.sqr",
       "sequr: missing.x4: open: No such file or directory\n"},
      {"a NUL byte", std::string("run1.x4\0", 8), "run1.x4.sqr",
       std::string("sequr: run1.x4\0: open: Invalid argument\n", 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = call(c.name, 1);
    EXPECT_EQ(s->status, kNoInput);
    // Trailing blanks are stripped as the dialogue does it. For the empty argument npos + 1 wraps
    // to 0, and the shown name is empty as well.
    std::string shown_name = c.name.substr(0, c.name.find_last_not_of(' ') + 1);
    EXPECT_EQ(s->out.str(), " Default input file: " + shown_name +
                                "\n\n Input file specs------>  Input file: " + shown_name +
                                "\n  *** Input file not found ***\n");
    EXPECT_EQ(s->err.str(), c.err);
    EXPECT_EQ(listing(), (std::vector<std::string>{"dir.x4", "run1.x4"}));
  }
}

TEST_F(TapesTest, UnreadableInputIsNotFound) {
  if (testing::is_superuser()) GTEST_SKIP() << "root reads any file";
  write_file("locked.x4", "TRANS\n");
  if (!testing::make_unreadable("locked.x4")) GTEST_SKIP() << "the owner reads any file here";
  auto s = call("locked.x4", 1);
  EXPECT_EQ(s->status, kNoInput);
  EXPECT_EQ(s->err.str(), "sequr: locked.x4: open: Permission denied\n");
  // The input is opened before the output is created, so a failed input leaves no output behind.
  EXPECT_FALSE(exists("locked.x4.sqr"));
}

// A name of exactly len characters below the working directory whose directories
// exist, its last component made of the letter last; each component stays below the
// system's limit.
std::string long_name(std::size_t len, char last = 'f') {
  // Each pass adds 101 characters while more than 200 are missing. For 395 that makes two
  // directories (202 characters) and a last component of 193. The last component of a long name
  // thus has 100 to 200 characters. Repeated calls share the directories, since creating an
  // existing one is no error.
  std::string path;
  while (len - path.size() > 200) {
    path.append(100, 'd');
    fs::create_directories(path);
    path.push_back('/');
  }
  return path.append(len - path.size(), last);
}

// The same, created as a file holding a few records.
std::string long_path(std::size_t len) {
  std::string path = long_name(len);
  write_file(path, kRecords);
  return path;
}

TEST_F(TapesTest, LongInputNameGivesOutputAndScratchNames) {
  // 395 is the longest argument that works: ".sqr" makes 399 and "_" fills column 400.
  std::string name = long_path(395);
  auto s = call(name, 1);
  ASSERT_EQ(s->status, kReturned) << s->err.str();
  EXPECT_EQ(s->out.str(), dialogue(name, name + ".sqr", name + ".sqr_"));
  EXPECT_TRUE(exists(name + ".sqr"));
}

// A name is refused, not cut, when it or the output or scratch name made from it would
// not fit the 400 columns of a name field: a cut name may be that of another file. The
// console shows the dialogue up to the refusal, and no file is created.
TEST_F(TapesTest, NamesThatDoNotFitAreRefused) {
  const std::string tail = ": name longer than 400 characters\n";
  const std::string in_prompt = " Default input file: a.x4\n\n Input file specs------> ";
  const std::string out_prompt = "\n Output file specs-----> ";
  const std::string o400(400, 'o');
  struct Case {
    const char* what;
    std::string argument;  // the input name given as argument; "" when typed
    std::string answers;
    std::string console;
    std::string err;
  };
  std::vector<Case> cases;
  // 397 + 4 is 401, one too many. The refusal comes before the default output name is shown, hence
  // the cut at " Default output".
  for (std::size_t len :
       {std::size_t{397}, std::size_t{398}, std::size_t{400}}) {  // ".sqr" would lose characters
    std::string name = long_path(len);
    std::string text = dialogue(name, name + ".sqr", "");
    cases.push_back({"argument of 397 to 400", name, "",
                     text.substr(0, text.find(" Default output")),
                     "sequr: " + name + ".sqr: create: refused as output file" + tail});
  }
  {
    // 396 + 4 is exactly 400, so the output name is accepted and shown; the scratch name would
    // need 401.
    std::string name = long_path(396);  // the output name fills the field: no room for "_"
    std::string text = dialogue(name, name + ".sqr", "");
    cases.push_back({"argument of 396", name, "", text.substr(0, text.find(" ---OK")),
                     "sequr: " + name + ".sqr_: create: refused as scratch file" + tail});
  }
  // A typed name that is too long is reported by its first 400 characters and "...", whereas a
  // derived name, as in the rows above, is reported whole.
  cases.push_back({"input answer of 401", "", std::string(401, 'i') + "\n", in_prompt,
                   "sequr: " + std::string(400, 'i') + "...: open: refused as input file" + tail});
  // The carriage return is not part of the name, which has 401 characters without it. The
  // diagnostic of the failed first name stays in front of the refusal.
  cases.push_back({"retry answer of 401", "", "missing.x4\n" + std::string(400, 'r') + "r\r\n",
                   in_prompt + " Input file: missing.x4\n\n *** Input file not found\n"
                               "     Enter new file or <cr> to exit--> ",
                   "sequr: missing.x4: open: No such file or directory\n"  // the name before
                   "sequr: " +
                       std::string(400, 'r') + "...: open: refused as input file" + tail});
  // The two trailing blanks are dropped first; 401 characters remain.
  cases.push_back({"output answer of 401", "", "run1.x4\n" + o400 + "o  \n",
                   in_prompt + " Input file: run1.x4\n Default output file: a.sqr\n" + out_prompt,
                   "sequr: " + o400 + "...: create: refused as output file" + tail});
  // The output name itself fits and is shown. The scratch name does not, and that is found before
  // the output is created.
  cases.push_back({"output answer of 400", "", "run1.x4\n" + o400 + "\n",
                   up_to_output("run1.x4", o400),
                   "sequr: " + o400 + "_: create: refused as scratch file" + tail});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken after all the cases are built, because long_path creates directories and files of its
    // own.
    const std::vector<std::string> before = listing();
    auto s = c.argument.empty() ? call("a.x4", 0, c.answers) : call(c.argument, 1);
    EXPECT_EQ(s->status, kSystemError);
    EXPECT_EQ(s->out.str(), c.console);
    EXPECT_EQ(s->err.str(), c.err);
    EXPECT_FALSE(s->st.output.is_open());
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(TapesTest, ArgumentLongerThanTheFieldIsRefused) {
  const std::string name = long_path(400);
  struct Case {
    std::string argument;
    int status;
  } cases[] = {
      {name + "   ", kReturned},  // trailing blanks are no part of the name
      {name + "x", kSystemError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.size());
    Session s;
    // argument_name is called directly, since call() pads its name to the field and so cannot
    // carry a longer one. The refused argument has 401 characters, and its first 400, which the
    // diagnostic shows, are exactly name.
    s.status = status_of([&] { s.name = argument_name(s.st, c.argument); });
    EXPECT_EQ(s.status, c.status);
    if (c.status == kReturned) {
      EXPECT_EQ(shown(s.name), name);
      EXPECT_EQ(s.err.str(), "");
    } else {
      EXPECT_EQ(s.err.str(), "sequr: " + name +
                                 "...: open: refused as input file: name "
                                 "longer than 400 characters\n");
    }
  }
}

TEST_F(TapesTest, TypedAnswersFillTheField) {
  std::string input = long_path(400);
  // long_name creates the directories but not the file, so the existence check at the end shows
  // that tapes made it. The 20 blanks typed after it bring the answer past 400 columns without
  // making the name too long.
  std::string output = long_name(399, 'o');
  auto s = call("a.x4", 0, input + "\r\n" + output + std::string(20, ' ') + "\n");
  ASSERT_EQ(s->status, kReturned) << s->err.str();
  EXPECT_EQ(shown(s->name), input);
  EXPECT_EQ(shown(s->st.units.tmpnam), output + "_");  // the "_" in the 400th column
  EXPECT_EQ(s->out.str(), dialogue("a.x4", input, "a.sqr", output, output + "_"));
  EXPECT_TRUE(exists(output));
}

TEST_F(TapesTest, TildeNamesUseHomeWhenSetAndNotEmpty) {
  fs::create_directories("home");
  // A directory literally called "~" holds the same input as home. The input therefore opens under
  // either reading of "~/", and the place where the output appears tells which one was used.
  fs::create_directories("~");
  write_file("home/h.x4", kRecords);
  write_file("~/h.x4", kRecords);
  const std::string home = dir_.path() + "/home";
  // Windows takes USERPROFILE when HOME is not set.
  struct Case {
    const char* what;
    const char* home;     // nullptr: unset
    const char* profile;  // nullptr: unset
    std::string created;
  } cases[] = {
      {"HOME set", home.c_str(), nullptr, "home/h.x4.sqr"},
      {"HOME empty", "", nullptr, "~/h.x4.sqr"},
      {"HOME unset", nullptr, nullptr, "~/h.x4.sqr"},
      {"HOME unset, USERPROFILE set", nullptr, home.c_str(),
       testing::on_windows() ? "home/h.x4.sqr" : "~/h.x4.sqr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables are set or unset in every row, because the values of the row before would
    // otherwise persist.
    testing::set_env("HOME", c.home);
    testing::set_env("USERPROFILE", c.profile);
    fs::remove("home/h.x4.sqr");
    fs::remove("~/h.x4.sqr");
    auto s = call("~/h.x4", 1);
    ASSERT_EQ(s->status, kReturned) << s->err.str();
    // The console shows the names as given, with "~" unexpanded.
    EXPECT_EQ(s->out.str(), dialogue("~/h.x4", "~/h.x4.sqr", "~/h.x4.sqr_"));
    EXPECT_TRUE(exists(c.created));
    EXPECT_EQ(exists("home/h.x4.sqr") + exists("~/h.x4.sqr"), 1);
  }
}

TEST_F(TapesTest, OutputNameThatIsTheInputIsRefused) {
  // Where no link can be made (Windows without the right), the other spellings remain.
  const bool link = testing::make_symlink("run1.x4", "soft.x4");
  // A hard link is a second name for the same file with no link to follow, so comparing or
  // resolving paths cannot reveal it; the files themselves have to be compared.
  fs::create_hard_link("run1.x4", "hard.x4");
  const std::vector<std::string> before = listing();
  for (const std::string& output :
       {std::string("run1.x4"), std::string("./run1.x4"), std::string("soft.x4"),
        std::string("hard.x4"), dir_.path() + "/run1.x4"}) {
    if (output == "soft.x4" && !link) continue;
    SCOPED_TRACE(output);
    auto s = call("a.x4", 0, "run1.x4\n" + output + "\n");
    EXPECT_EQ(s->status, kSystemError);
    EXPECT_EQ(s->out.str(), up_to_output("run1.x4", output));
    const std::string err = s->err.str();
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(err.rfind("sequr: " + output + ": ", 0), 0u) << err;
    EXPECT_NE(err.find("the input file run1.x4"), std::string::npos) << err;
    EXPECT_FALSE(s->st.output.is_open());
    // Creating the output would have emptied the input, so the intact records show that the
    // refusal came first.
    EXPECT_EQ(read_file("run1.x4"), kRecords);
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(TapesTest, ScratchNameThatIsTheInputOrTheOutputIsRefused) {
  // With output name "in" the scratch name becomes "in_", which is this input. In the same way
  // "old" leads to "old_", a hard link to the existing output.
  write_file("in_", kRecords);
  write_file("old", "the older output\n");
  fs::create_hard_link("old", "old_");
  // Where no link can be made (Windows without the right), the cases without one remain.
  const bool links =
      testing::make_symlink("run1.x4", "soft_") &&
      testing::make_symlink("new", "new_") &&  // dangling until the output is created
      testing::make_symlink("dl_", "dl") &&    // a new output would be made at the scratch name
      testing::make_symlink("chain", "dl2") && testing::make_symlink("dl2_", "chain");
  const std::vector<std::string> before = listing();
  // In each row the scratch name is the output name plus "_". For "dl" it is "dl_", the target of
  // the link dl, so creating the output would create the scratch file; "dl2" reaches "dl2_"
  // through chain.
  struct Case {
    const char* what;
    std::string input, output;
    std::string named;  // the other file the diagnostic names
    bool link;          // the case needs links
  } cases[] = {
      {"scratch file is the input", "in_", "in", "the input file in_", false},
      {"scratch file links to the input", "run1.x4", "soft", "the input file run1.x4", true},
      {"scratch file is the existing output", "run1.x4", "old", "the output file old", false},
      {"scratch file links to the new output", "run1.x4", "new", "the output file new", true},
      {"output links to the scratch name", "run1.x4", "dl", "the output file dl", true},
      {"output links to the scratch name through a chain", "run1.x4", "dl2", "the output file dl2",
       true},
  };
  for (const Case& c : cases) {
    if (c.link && !links) continue;
    SCOPED_TRACE(c.what);
    auto s = call("a.x4", 0, c.input + "\n" + c.output + "\n");
    EXPECT_EQ(s->status, kSystemError);
    EXPECT_EQ(s->out.str(), up_to_output(c.input, c.output));
    const std::string err = s->err.str();
    // The diagnostic begins with the scratch name, not the typed output name, and then names the
    // file it collides with.
    EXPECT_EQ(err.rfind("sequr: " + c.output + "_: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_EQ(read_file("in_"), kRecords);
    EXPECT_EQ(read_file("run1.x4"), kRecords);
    EXPECT_EQ(read_file("old"), "the older output\n");
    // Covers the dangling links as well: after the refusal neither "new" nor "dl_" may be left
    // behind.
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(TapesTest, OutputThatCannotBeCreatedEndsWithStatus12) {
  fs::create_directory("sub");
  struct Case {
    std::string output;
    std::string err;
  } cases[] = {
      {"sub", "sequr: sub: create: Is a directory\n"},
      {"nodir/out", "sequr: nodir/out: create: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto s = call("a.x4", 0, "run1.x4\n" + c.output + "\n");
    EXPECT_EQ(s->status, kSystemError);
    EXPECT_EQ(s->out.str(), up_to_output("run1.x4", c.output));
    // The exact text also shows that a failed output is not asked for again: the answers are used
    // up, so another prompt would have added the end-of-input diagnostic.
    EXPECT_EQ(s->err.str(), c.err);
  }
}

TEST_F(TapesTest, EndOfStandardInputAtEachPrompt) {
  struct Case {
    const char* what;
    std::string answers;
    std::string_view last_prompt;
    std::string err;
  } cases[] = {
      {"input prompt", "", " Input file specs------> ", ""},
      {"retry prompt", "missing.x4\n", "     Enter new file or <cr> to exit--> ",
       "sequr: missing.x4: open: No such file or directory\n"},
      {"output prompt", "run1.x4\n", " Output file specs-----> ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Running out of input is not the same as a blank answer: at the retry prompt a blank ends
    // with kNoInput, the end of input with kSystemError.
    auto s = call("a.x4", 0, c.answers);
    EXPECT_EQ(s->status, kSystemError);
    const std::string out = s->out.str();
    // Without this check a shorter text would make the unsigned subtraction below wrap, and substr
    // would throw.
    ASSERT_GE(out.size(), c.last_prompt.size());
    EXPECT_EQ(out.substr(out.size() - c.last_prompt.size()), c.last_prompt);
    EXPECT_EQ(s->err.str(), c.err + std::string(kEndOfInput));
    // At the output prompt the input is already open, but no output exists until its name has been
    // answered.
    EXPECT_EQ(listing(), std::vector<std::string>{"run1.x4"});
  }
}

}  // namespace
}  // namespace sequr
