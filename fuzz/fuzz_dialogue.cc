// Fuzz target: the console dialogue. The tool is started without an argument in a
// private working directory that holds two input files and a directory, and reads its
// answers from arbitrary standard input. Checks that the run ends with a known status
// that matches what it said (an open diagnostic for every name tried in vain, located
// lines about the opened input), that the opened input file is never changed, that no
// file but the output and the scratch file is created or changed, and the record
// layout of both.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness.h"
#include "records/run_end.h"
#include "records/run_state.h"
#include "resequence/run.h"
#include "support/system.h"

namespace {

using sequr::fuzz::broken;
using sequr::fuzz::fixed_lines;
using sequr::fuzz::read_whole;

// The default input: one small entry that re-sequences without fault.
constexpr std::string_view kDefaultInput =
    "ENTRY            22524   20180429\n"
    "SUBENT        22524001   20180429\n"
    "BIB                  2          3\n"
    "INSTITUTE  (2SWDAE)\n"
    "TITLE      A determination of the 2200 m/s absorption cross\n"
    "           section\n"
    "ENDBIB               3\n"
    "COMMON               1          3\n"
    "EN\n"
    "MEV\n"
    "1.0\n"
    "ENDCOMMON            3\n"
    "ENDSUBENT\n"
    "SUBENT        22524002   20180429\n"
    "NOBIB\n"
    "NOCOMMON\n"
    "NODATA\n"
    "ENDSUBENT\n"
    "ENDENTRY\n";

// A second input, named like a scratch file ("in" followed by "_"), that ends inside
// a BIB section: a format error that leaves the scratch file behind.
constexpr std::string_view kOtherInput =
    "TRANS\n"
    "ENTRY            30001\n"
    "SUBENT        30001001\n"
    "BIB                  1          1\n"
    "TITLE      Cut short\n";

constexpr std::string_view kNotFound = " *** Input file not found";
// The console after the input name's echo line: a retry, and the output part.
constexpr std::string_view kRetry =
    "\n *** Input file not found\n     Enter new file or <cr> to exit--> ";
constexpr std::string_view kOutputPart = " Default output file: a.sqr\n\n Output file specs-----> ";
constexpr std::string_view kOutputEcho = " Output file: ";

struct Fixture {
  std::string_view name;
  std::string_view bytes;
};
constexpr Fixture kFixtures[] = {{"a.x4", kDefaultInput}, {"in_", kOtherInput}};
// A directory where a scratch file would go (output name "x"), and that cannot be an input.
constexpr std::string_view kSubdir = "x_";

std::time_t fixed_clock() { return 1270728000; }

// Makes the working directory the current one (once) and puts the fixtures back.
void set_up() {
  static const bool entered = [] {
    sequr::fuzz::enter_work_dir();
    sequr::testing::set_env("HOME", sequr::fuzz::work_dir().c_str());
    return true;
  }();
  (void)entered;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::string name = e.path().filename().string();
    bool keep = name == kSubdir;
    for (const Fixture& f : kFixtures) keep = keep || name == f.name;
    if (!keep) sequr::fuzz::remove_entry(name);
  }
  for (const Fixture& f : kFixtures) sequr::fuzz::write_whole(std::string(f.name), f.bytes);
  std::error_code ec;
  std::filesystem::create_directory(std::string(kSubdir), ec);
}

// A name as the console and the diagnostics show it: trailing blanks dropped.
std::string shown_of(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

// The file name a name designates: trailing blanks dropped, cut at a NUL byte (the
// system call sees no further).
std::string file_of(std::string_view name) {
  std::string file = shown_of(name);
  std::size_t nul = file.find('\0');
  if (nul != std::string::npos) file.resize(nul);
  return file;
}

// The name an answer line gives: a carriage return at its end dropped (before the line
// feed, or at the end of standard input), then its first 400 characters, as shown.
std::string answer_of(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > 400) line = line.substr(0, 400);
  return shown_of(line);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up();
  // Answers stay inside the working directory: no "/" reaches a file name.
  std::string answers(reinterpret_cast<const char*>(data), size);
  for (char& c : answers) {
    if (c == '/') c = '_';
  }

  int status = 0;
  std::string out;
  std::string err;
  {
    std::istringstream con_in(answers);
    std::ostringstream con_out;
    std::ostringstream con_err;
    sequr::RunState st(con_in, con_out, con_err);
    st.clock = fixed_clock;
    const char* argv[] = {"sequr", nullptr};
    status = sequr::run(st, 1, argv);
    out = con_out.str();
    err = con_err.str();
  }

  switch (status) {
    case sequr::kOk:
    case sequr::kFormatError:
    case sequr::kNoInput:
      break;  // the error stream is checked below, once the names tried are known
    case sequr::kBadSubentry:
    case sequr::kSystemError:
      if (err.empty()) broken("status 4 or 12 without a diagnostic", out, err);
      break;
    default: broken("unexpected status " + std::to_string(status), out, err);
  }

  // Which input was opened, and which output and scratch names were settled: the
  // console is read in its order, since echoed names may hold any text but a line feed.
  bool past_input = false;
  std::size_t retries = 0;
  std::string output;
  std::string_view con(out);
  std::size_t at = con.find(" Input file specs------> ");
  if (at != std::string_view::npos) at = con.find('\n', at);
  if (at != std::string_view::npos) {
    con.remove_prefix(at + 1);
    while (con.substr(0, kRetry.size()) == kRetry) {
      con.remove_prefix(kRetry.size());
      ++retries;
    }
    past_input = con.substr(0, kOutputPart.size()) == kOutputPart;
    if (past_input) {
      con.remove_prefix(kOutputPart.size());
      if (con.substr(0, kOutputEcho.size()) == kOutputEcho) {
        con.remove_prefix(kOutputEcho.size());
        output = file_of(con.substr(0, con.find('\n')));
      }
    }
  }
  const std::vector<std::string_view> answer = lines_of(answers);
  // The name of the n-th name tried as shown: the answers in turn, a.x4 for a blank
  // first one.
  auto tried_name = [&answer](std::size_t n) {
    std::string name = n < answer.size() ? answer_of(answer[n]) : std::string();
    return n == 0 && name.empty() ? std::string("a.x4") : name;
  };
  std::string input;
  std::string input_shown;
  if (past_input) {
    if (retries >= answer.size() && retries > 0) {
      broken("more retries than answers", out, err);
    }
    input_shown = tried_name(retries);
    input = file_of(input_shown);
  }
  const std::string scratch = output.empty() ? std::string() : output + "_";

  // The error stream begins with one "sequr: NAME: open: REASON" line for each name
  // that could not be opened: the first answer (or a.x4), then each retry answer.
  // After a normal end or a format error only lines about the opened input follow:
  // warnings, and for status 1 the located diagnostic last.
  const std::vector<std::string_view> err_lines = lines_of(err);
  std::size_t tried = 0;
  if (status != sequr::kBadSubentry && status != sequr::kSystemError) {
    for (; tried < retries; ++tried) {
      const std::string head = "sequr: " + tried_name(tried) + ": open: ";
      if (tried >= err_lines.size() || err_lines[tried].substr(0, head.size()) != head) {
        broken("no open diagnostic for the name tried: " + tried_name(tried), out, err);
      }
    }
    const std::string head = "sequr: " + input_shown + ":";
    for (std::size_t i = tried; i < err_lines.size(); ++i) {
      const bool last = i + 1 == err_lines.size();
      const bool warning = err_lines[i].find(": warning: ") != std::string_view::npos;
      if (!past_input || err_lines[i].substr(0, head.size()) != head ||
          (!warning && !(last && status == sequr::kFormatError))) {
        broken("a diagnostic that is no located line about the input", out, err);
      }
    }
    if (status == sequr::kFormatError && err_lines.size() == tried) {
      broken("status 1 without a located diagnostic", out, err);
    }
  }

  if (status == sequr::kNoInput) {
    if (past_input || out.find(kNotFound) == std::string::npos) {
      broken("status 2 without the not-found path", out, err);
    }
  }
  if (past_input && input != kFixtures[0].name && input != kFixtures[1].name) {
    broken("an input other than the two files was opened: " + input, out, err);
  }

  // Fixtures: the opened input never changes; the others only when they were named
  // as the output or the scratch file.
  bool found = false;
  for (const Fixture& f : kFixtures) {
    std::string now = read_whole(std::string(f.name), found);
    bool named = f.name == output || f.name == scratch;
    if (f.name == input && (!found || now != f.bytes)) {
      broken("the opened input file changed: " + input, out, err);
    }
    if (!named && (!found || now != f.bytes)) {
      broken("a file that was not named changed: " + std::string(f.name), out, err);
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::string name = e.path().filename().string();
    bool known = name == kSubdir || name == output || name == scratch;
    for (const Fixture& f : kFixtures) known = known || name == f.name;
    if (!known) broken("a file that was not named appeared: " + name, out, err);
    if (status == sequr::kNoInput && name != kSubdir && name != kFixtures[0].name &&
        name != kFixtures[1].name) {
      broken("a file was created on the not-found path: " + name, out, err);
    }
  }
  if (!output.empty() && output != input) {
    // A fixture still as it was is an output the run refused before creating it.
    std::string bytes = read_whole(output, found);
    bool untouched = false;
    for (const Fixture& f : kFixtures) {
      untouched = untouched || (output == f.name && bytes == f.bytes);
    }
    if (found && !untouched && std::filesystem::is_regular_file(output) &&
        !fixed_lines(bytes, 80)) {
      broken("output lines are not 80 columns and a line feed", out, err);
    }
  }
  if (!scratch.empty() && scratch != input) {
    std::string bytes = read_whole(scratch, found);
    bool fixture = scratch == kFixtures[1].name && bytes == kFixtures[1].bytes;
    if (found && status == sequr::kOk && !fixture) {
      broken("scratch file left after a normal end", out, err);
    }
    if (found && !fixture && !fixed_lines(bytes, 67)) {
      broken("scratch lines are not 67 columns and a line feed", out, err);
    }
  }
  return 0;
}
