// The options of the command line (the leading --date, then those of the first argument
// after it) and the usage text.
#include "resequence/options.h"

#include <string_view>

#include "records/run_end.h"

namespace sequr {
namespace {

// Turns the words of argv into a CommandLine that run() uses to pick the check, fix or rewrite
// mode. Leading date options are consumed first, then a single word decides the rest: a text to
// print, a mode with its paths, or the input name. Both printing options and a malformed date
// leave by ending the run, which run() catches as RunEnd, so a returned CommandLine means there is
// work to do. Names and paths stay pointers into argv, which therefore has to outlive the result.
constexpr std::string_view kUsage =
    "Usage: sequr [--date YYYY-MM-DD] [INPUT-FILE]\n"
    "       sequr [--date YYYY-MM-DD] -- INPUT-FILE\n"
    "       sequr [--date YYYY-MM-DD] --check PATH...\n"
    "       sequr [--date YYYY-MM-DD] --fix PATH...\n"
    "Re-sequences an EXFOR exchange file: fresh identification columns 67-79,\n"
    "recounted N1 and N2 fields and closing-record counts, completed dates.\n"
    "\n"
    "  sequr INPUT-FILE  reads INPUT-FILE and writes INPUT-FILE.sqr, asking nothing\n"
    "  sequr             offers the input a.x4 and the output a.sqr on the console;\n"
    "                    Enter keeps a name, typing another replaces it\n"
    "\n"
    "Files written: the output file (an existing one is replaced) and, while a BIB,\n"
    "COMMON or DATA section is counted, the scratch file named like the output with\n"
    "\"_\" appended; it stays only when the run ends inside a section. The input file\n"
    "is never changed. Lines may end in LF, CR LF or CR.\n"
    "\n"
    "Exit status: 0 normal end (also an empty input), 1 input file format error,\n"
    "2 input file cannot be opened, 4 malformed subentry number, 12 file or console\n"
    "failure, or a malformed --date or SOURCE_DATE_EPOCH. Errors about the input name\n"
    "its line: \"sequr: FILE:LINE: ...\".\n"
    "\n"
    "The run date (in the banner, the header record and undated ENTRY and SUBENT\n"
    "records) is --date's; else, when SOURCE_DATE_EPOCH is set and not empty, the UTC\n"
    "date of that many seconds since 1970-01-01 00:00 UTC (a build environment may set\n"
    "it for you); else today's local date.\n"
    "\n"
    "Options before the file name:\n"
    "  --date YYYY-MM-DD, --date=YYYY-MM-DD\n"
    "              take this date (years 1000-9999) as the run date\n"
    "\n"
    "Check mode: sequr --check PATH... writes and creates no file. Each PATH is a\n"
    "file, or a directory walked for its files named *.x4 (byte order, a directory's\n"
    "files first, links to directories not followed). Each file is re-sequenced as\n"
    "above and compared line by line; each line that would change is told on\n"
    "standard output as \"FILE:LINE: columns 23-33 \"  12\" would be \"  13\"\" (tabs and\n"
    "control bytes escaped). A line changes when columns 1-66 or 80 differ (a tab is\n"
    "a change; a blank count field that would be 0 is not), when its non-blank\n"
    "columns 67-79 differ, or when it runs past column 80; so do a missing closing\n"
    "record and text after it. The transmission record and the line endings never\n"
    "count. A clean check is not a promise of the same bytes: CR LF endings, blank\n"
    "counts and blank columns 67-79 stay. A summary line ends standard error. Exit\n"
    "status by priority: 12 > 4 > 2 > 1 (as above, for some file) > 3 (some file\n"
    "would change) > 0.\n"
    "\n"
    "Options as the first argument (after --date):\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "  -- NAME     take NAME as the input file, also when it begins with \"-\"\n"
    "  --check PATH...  check the files, write nothing (see above)\n"
    "  --fix PATH...    fix in place what --check reports (see below)\n"
    "\n"
    "Fix mode: sequr --fix PATH... walks and checks as --check does and prints the\n"
    "same findings; each file with findings is replaced whole by its fixed form: the\n"
    "lines found are mended in their own form (line end, width, blank columns 67-79\n"
    "and blank counts kept), every other line stays byte for byte, and what follows\n"
    "the closing record goes. Files without findings, and refused files, are not\n"
    "written. The summary counts the files fixed; the status is that of --check, but\n"
    "0 where --check would give 3.\n";

constexpr std::string_view kDateOption = "--date";
constexpr std::string_view kDateEquals = "--date=";

// The options that go before the mode's arguments. Each takes its words from argv[next]
// on and moves next past them; false when argv[next] is none of them.
bool leading_option(RunState& st, int argc, const char* const* argv, int& next, CommandLine& line) {
  // Requires next < argc, which the calling loop tests first: argv[argc] is null and cannot become
  // a string_view.
  const std::string_view arg = argv[next];
  if (arg == kDateOption) {
    // With "--date" as the last word, date_option gets an empty value instead of a read past the
    // end of argv.
    line.date = date_option(st, next + 1 < argc ? argv[next + 1] : "");
    next += 2;
    return true;
  }
  if (arg.starts_with(kDateEquals)) {
    // The value is what follows the seven characters of the prefix: "--date=2010-04-08" passes
    // "2010-04-08".
    line.date = date_option(st, arg.substr(kDateEquals.size()));
    ++next;
    return true;
  }
  return false;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to this file.
const std::string_view kRelease = SEQUR_RELEASE;

CommandLine command_line(RunState& st, int argc, const char* const* argv) {
  CommandLine line;
  int next = 1;
  // The work is done in the condition. A repeated date overwrites the earlier one, though each is
  // still parsed. For "sequr --date 2010-04-08 a.x4", argc is 4 and next goes from 1 to 3.
  while (next < argc && leading_option(st, argc, argv, next, line)) {
  }
  // Tested with >= because a "--date" without a value moves next two words on, to argc + 1. The
  // result keeps its date, with a null input and a count of 0.
  if (next >= argc) return line;
  const std::string_view first = argv[next];
  if (first == "-h" || first == "--help") {
    st.con_out << kUsage;
    // Control must not come back from here, or "--help" would be taken as the input name below.
    end_run(kOk);
  }
  if (first == "--version") {
    st.con_out << "sequr " << kRelease << " (SEQUR Version " << kVersion << ")\n";
    end_run(kOk);
  }
  if (first == kCheckOption || first == kFixOption) {
    // "--" after it ends the options, as before an input name.
    const int from =
        next + 1 < argc && std::string_view(argv[next + 1]) == "--" ? next + 2 : next + 1;
    line.check = first == kCheckOption;
    line.fix = first == kFixOption;
    // For "sequr --check -- a.x4 b.x4", from is 3 and count 2. With no paths, from equals argc, so
    // count is 0 and paths points at the closing null. A second "--" would count as a path.
    line.paths = argv + from;
    line.count = argc - from;
    return line;
  }
  // The word after "--" is not compared with the options again, so "-- --check" names a file
  // called "--check".
  if (first == "--") ++next;
  if (next >= argc) return line;
  line.input = argv[next];
  // The input name itself is included: "sequr a.x4 b.x4" gives 2, and b.x4 leaves no other trace.
  line.count = argc - next;
  return line;
}

}  // namespace sequr
