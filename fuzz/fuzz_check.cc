// Fuzz target: the check mode on an arbitrary input file, checked with one worker and
// twice cut into small slices, all with the same run date; then re-sequenced once by the
// rewrite mode with that date. Checks that the slices tell what one worker tells, byte
// for byte (findings, diagnostics, summary, status); that after a normal end of the
// rewrite the findings are exactly the lines where its output differs from the input by
// the finding rule, derived here from the two files; and that when the rewrite refuses
// the input the check refuses it alike, with no finding at or after the refused line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "harness.h"
#include "records/run_end.h"
#include "records/run_state.h"
#include "resequence/run.h"

namespace {

using sequr::fuzz::broken;

constexpr sequr::ClockDate kRunDate = 20100408;
constexpr const char* kRunDateText = "2010-04-08";
constexpr std::size_t kWidth = 80;

struct Checked {
  int status = 0;
  std::string out;
  std::string err;
};

Checked check_with(const std::string& path, const sequr::CheckLimits& limits) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  sequr::RunState st(in, out, err);
  const char* paths[] = {path.c_str()};
  const int status = sequr::check(st, kRunDate, 1, paths, limits);
  return {status, out.str(), err.str()};
}

sequr::CheckLimits one_worker() {
  sequr::CheckLimits limits;
  limits.workers = 1;
  return limits;
}

// Small enough that a file of a few entries is cut into several slices, some of them
// holding no ENTRY record where they begin; held_bytes small, so that jobs wait their turn.
sequr::CheckLimits sliced(int workers, std::uint64_t slice_bytes, int window) {
  sequr::CheckLimits limits;
  limits.workers = workers;
  limits.slice_from = 256;
  limits.slice_bytes = slice_bytes;
  limits.slice_window = window;
  limits.slice_rings = static_cast<std::size_t>(window) * 40 * 82;
  limits.held_bytes = 64;
  limits.slice_held_bytes = 128;
  return limits;
}

// The lines of bytes without their endings: LF, CR LF and a lone CR each end one, and a
// last line without an ending is a line too.
std::vector<std::string_view> input_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\n' && bytes[at] != '\r') continue;
    lines.push_back(bytes.substr(begin, at - begin));
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    begin = at + 1;
  }
  if (begin < bytes.size()) lines.push_back(bytes.substr(begin));
  return lines;
}

bool all_of(std::string_view text, std::string_view chars) {
  return text.find_first_not_of(chars) == std::string_view::npos;
}

// Whether the input line and the output record it pairs with make a finding.
bool differs(std::string_view line, std::string_view record) {
  if (line.size() > kWidth) return true;
  std::string padded(line);
  padded.resize(kWidth, ' ');
  const std::string_view in(padded);
  if (in.substr(0, 11) != record.substr(0, 11) || in.substr(33, 33) != record.substr(33, 33) ||
      in[79] != record[79]) {
    return true;
  }
  // The count fields, columns 12-22 and 23-33: blank made 0 is no change.
  for (std::size_t col : {std::size_t{11}, std::size_t{22}}) {
    const std::string_view was = in.substr(col, 11);
    const std::string_view now = record.substr(col, 11);
    if (was != now && !(all_of(was, " ") && now == "          0")) return true;
  }
  const std::string_view ident = in.substr(66, 13);
  return !all_of(ident, " ") && ident != record.substr(66, 13);
}

// The lines (1-based) the check must tell, from the input's lines and the records of the
// rewrite's output after a normal end. Input line i pairs with output record i + shift:
// an input that begins with an entry gets a header record ahead of it (shift 1); a
// transmission record is the header record (shift 0), unless no entry follows it, when
// no header is written (shift -1). The output's last record is the closing record.
std::set<std::uint64_t> expected_findings(std::string_view input, std::string_view output,
                                          const Checked& shown) {
  const std::vector<std::string_view> lines = input_lines(input);
  const std::size_t records = output.size() / (kWidth + 1);
  std::set<std::uint64_t> lines_told;
  if (records == 0) {
    if (!lines.empty()) broken("a normal end with input lines and no output", shown.out, shown.err);
    return lines_told;
  }
  auto record = [&](std::size_t r) { return output.substr((r - 1) * (kWidth + 1), kWidth); };
  // A first record admitted at the transmission level begins with its keyword's letter:
  // T, L, A or R for a transmission record, E or N for ENTRY or NOENTRY.
  const bool entry_first =
      !lines.empty() && !lines[0].empty() && (lines[0][0] == 'E' || lines[0][0] == 'N');
  const int shift = entry_first ? 1 : records == 1 ? -1 : 0;
  const std::size_t first = entry_first ? 1 : 2;  // the transmission record: never told
  // The input line that pairs with the closing record; one past the last line when the
  // input has none.
  const auto closing = static_cast<std::size_t>(static_cast<int>(records) - shift);
  if (closing < 1 || closing > lines.size() + 1) {
    broken("the output's records do not pair with the input's lines", shown.out, shown.err);
  }
  const std::size_t paired_to = closing <= lines.size() ? closing : lines.size();
  for (std::size_t i = first; i <= paired_to; ++i) {
    if (differs(lines[i - 1], record(static_cast<std::size_t>(static_cast<int>(i) + shift)))) {
      lines_told.insert(i);
    }
  }
  if (closing > lines.size()) {
    // No closing record read: a transmission misses it at its last line.
    if (!entry_first) lines_told.insert(lines.size());
    return lines_told;
  }
  if (lines[closing - 1].substr(0, 3) != "END") {
    broken("the closing record pairs with a line that is no closing record", shown.out, shown.err);
  }
  for (std::size_t i = closing + 1; i <= lines.size(); ++i) {
    if (!all_of(lines[i - 1], " \t")) {
      lines_told.insert(i);
      break;
    }
  }
  return lines_told;
}

// The line number of "sequr: PATH:LINE: ..." (head is "sequr: PATH:"), 0 for another
// line; rest is set to what follows "LINE: ".
std::uint64_t located(std::string_view line, std::string_view head, std::string_view& rest) {
  if (line.substr(0, head.size()) != head) return 0;
  line.remove_prefix(head.size());
  std::uint64_t number = 0;
  std::size_t digits = 0;
  for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
    number = number * 10 + static_cast<std::uint64_t>(line[digits] - '0');
  }
  if (digits == 0 || line.substr(digits, 2) != ": ") return 0;
  rest = line.substr(digits + 2);
  return number;
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// The lines the check's standard output tells, each "PATH:LINE: ...", in order.
std::set<std::uint64_t> told_findings(const Checked& c, const std::string& path) {
  std::set<std::uint64_t> lines;
  std::uint64_t last = 0;
  for (std::string_view line : text_lines(c.out)) {
    std::string_view rest;
    const std::uint64_t number = located(line, path + ":", rest);
    if (number == 0 || number < last) broken("a finding out of form or order", c.out, c.err);
    last = number;
    lines.insert(number);
  }
  if (!c.out.empty() && c.out.back() != '\n')
    broken("a finding without its line feed", c.out, c.err);
  return lines;
}

// The located diagnostic that ends a file's run: the one located line that is no warning.
std::string ending_line(std::string_view err, const std::string& path, std::uint64_t& number) {
  std::string found;
  number = 0;
  for (std::string_view line : text_lines(err)) {
    std::string_view rest;
    const std::uint64_t at = located(line, "sequr: " + path + ":", rest);
    if (at == 0 || rest.substr(0, 9) == "warning: ") continue;
    if (number != 0) return {};  // two ends: no one line to compare
    number = at;
    found = line;
  }
  return found;
}

Checked rewrite(const std::string& path) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  sequr::RunState st(in, out, err);
  st.clock = [] { return std::time_t{1270728000}; };  // the run date's noon, as --date says
  const char* argv[] = {"sequr", "--date", kRunDateText, path.c_str(), nullptr};
  const int status = sequr::run(st, 4, argv);
  return {status, out.str(), err.str()};
}

void same_check(const Checked& one, const Checked& sliced, const char* what) {
  if (one.status != sliced.status || one.out != sliced.out || one.err != sliced.err) {
    std::string both = "one worker:\n" + one.err + "\nsliced:\n" + sliced.err;
    broken(std::string("slices tell other than one worker: ") + what, one.out + sliced.out, both);
  }
}

void refused_alike(const Checked& rw, const Checked& c, const std::string& path) {
  if (c.status != rw.status)
    broken("the check's status is not the rewrite's refusal", c.out, c.err);
  std::uint64_t rw_line = 0;
  std::uint64_t c_line = 0;
  const std::string rw_end = ending_line(rw.err, path, rw_line);
  const std::string c_end = ending_line(c.err, path, c_line);
  if (rw_end.empty() || rw_end != c_end) {
    broken("the check's diagnostic is not the rewrite's", c.out,
           "rewrite:\n" + rw.err + "check:\n" + c.err);
  }
  const std::set<std::uint64_t> told = told_findings(c, path);
  if (!told.empty() && *told.rbegin() >= c_line) {
    broken("a finding at or after the refused line", c.out, c.err);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file goes by a plain name in the working directory, so that the check and the
  // rewrite name it alike (the check escapes what a name holds, a backslash included).
  sequr::fuzz::enter_work_dir();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = "in.x4";
  const std::string out_path = path + ".sqr";
  sequr::fuzz::write_whole(path, bytes);

  const Checked one = check_with(path, one_worker());
  same_check(one, check_with(path, sliced(4, 2048, 3)), "4 workers, slices of 2048 bytes");
  same_check(one, check_with(path, sliced(3, 300, 2)), "3 workers, slices of 300 bytes");
  if (sequr::fuzz::entry_exists(out_path) || sequr::fuzz::entry_exists(out_path + "_")) {
    broken("the check created a file", one.out, one.err);
  }

  const Checked rw = rewrite(path);
  bool found = false;
  const std::string output = sequr::fuzz::read_whole(out_path, found);
  switch (rw.status) {
    case sequr::kOk: {
      if (!found || !sequr::fuzz::fixed_lines(output, kWidth)) {
        broken("a normal end without an output of whole records", rw.out, rw.err);
      }
      const std::set<std::uint64_t> expected = expected_findings(bytes, output, one);
      const std::set<std::uint64_t> told = told_findings(one, path);
      if (one.status != (expected.empty() ? sequr::kOk : sequr::kWouldChange) || told != expected) {
        std::string lines = "expected lines:";
        for (std::uint64_t n : expected) lines += " " + std::to_string(n);
        broken("the findings are not the lines re-sequencing changes; " + lines, one.out, one.err);
      }
      break;
    }
    case sequr::kFormatError:
    case sequr::kBadSubentry: refused_alike(rw, one, path); break;
    default: broken("rewrite status " + std::to_string(rw.status), rw.out, rw.err);
  }
  sequr::fuzz::remove_entry(out_path);
  sequr::fuzz::remove_entry(out_path + "_");
  sequr::fuzz::remove_entry(path);
  return 0;
}
