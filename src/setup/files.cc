// tapes: the file dialogue that settles the input, output and scratch file names,
// opens the input and creates the output, and refuses names that would overwrite the
// input or let the scratch file destroy the input or the output.
#include "setup/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "records/files.h"
#include "records/run_end.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr std::string_view kDefaultInput = "Default input file: ";
constexpr std::string_view kInputPrompt = " Input file specs------> ";
constexpr std::string_view kInputLabel = "Input file: ";
constexpr std::string_view kNotFoundFinal = " *** Input file not found ***";
constexpr std::string_view kNotFound = " *** Input file not found";
constexpr std::string_view kRetryPrompt = "     Enter new file or <cr> to exit--> ";
constexpr std::string_view kDefaultOutput = "Default output file: ";
constexpr std::string_view kOutputPrompt = " Output file specs-----> ";
constexpr std::string_view kOutputLabel = "Output file: ";
constexpr std::string_view kScratchLabel = "---OK:TNAM=";
constexpr std::string_view kOutputSuffix = ".sqr";

std::string_view view(const Name& name) { return {name.data(), name.size()}; }

// A name as it is shown: without its trailing blanks.
std::string_view shown(const Name& name) {
  return {name.data(), static_cast<std::size_t>(mylen(view(name)))};
}

bool is_blank(const Name& name) { return mylen(view(name)) == 0; }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class Dialogue {
 public:
  Dialogue(RunState& st, bool ask) : st_(st), ask_(ask) {}

  // A message line: one blank, the label, the name as shown.
  void message(std::string_view label, const Name& name) {
    st_.con_out << ' ' << label << shown(name) << '\n';
  }
  void message(std::string_view text) { st_.con_out << ' ' << text << '\n'; }

  // A prompt after a line break, and in the asking mode the answer to it: a non-blank
  // answer replaces name.
  void offer(std::string_view prompt, Name& name) {
    st_.con_out << '\n' << prompt;
    if (!ask_) return;
    Name answer;
    read_answer(answer);
    if (!is_blank(answer)) name = answer;
  }

  // One line of standard input: its first kNameCols characters, blank-padded, with a
  // carriage return right before the line feed (or the end of input) dropped; the
  // rest of a longer line is read and dropped.
  void read_answer(Name& answer) {
    st_.con_out.flush();  // the prompt is on the console before the user answers
    answer.fill(' ');
    std::streambuf* in = st_.con_in.rdbuf();
    using Traits = std::streambuf::traits_type;
    int c = in != nullptr ? in->sbumpc() : Traits::eof();
    if (c == Traits::eof()) {
      fail(st_, "standard input", "read answer", 0, kSystemError, "end of input reached");
    }
    std::size_t n = 0;
    for (; c != Traits::eof() && c != '\n'; c = in->sbumpc(), ++n) {
      if (n < answer.size()) answer[n] = Traits::to_char_type(c);
    }
    if (n > 0 && n <= answer.size() && answer[n - 1] == '\r') answer[n - 1] = ' ';
  }

  bool ask() const { return ask_; }

 private:
  RunState& st_;
  bool ask_;
};

// Opens the input named by name, a text file whose lines may end in any way; a blank
// name designates no file.
bool open_input(RunState& st, const Name& name) {
  if (!is_blank(name) && st.input.open(path_of(view(name)), InFile::Endings::kAll)) {
    st.notes.name = shown(name);
    return true;
  }
  return false;
}

// Why a name could not be opened as the input, with the system's reason.
void report_open(RunState& st, const Name& name, int err) {
  if (is_blank(name)) {
    report(st, "", "open", 0, "the file name is empty");
  } else {
    report(st, shown(name), "open", err);
  }
}

// Opens the input named by answer, or takes the not-found path: at once without a
// dialogue, else as long as the user types names that cannot be opened. Each name
// tried in vain is reported after the console's not-found line.
void settle_input(RunState& st, Dialogue& d, Name& answer) {
  while (!open_input(st, answer)) {
    const int err = errno;
    if (!d.ask()) {
      d.message(kNotFoundFinal);
      report_open(st, answer, err);
      end_run(st, kNoInput);
    }
    st.con_out << '\n' << kNotFound << '\n';
    report_open(st, answer, err);
    st.con_out << kRetryPrompt;
    d.read_answer(answer);
    if (is_blank(answer)) end_run(st, kNoInput);
  }
}

// Step 1's default output name: "a.sqr", or with an argument the input name followed
// by ".sqr", cut to kNameCols characters.
Name default_output(const Name& input_name, bool from_argument) {
  if (!from_argument) return padded<kNameCols>("a.sqr");
  Name out = input_name;
  std::size_t len = static_cast<std::size_t>(mylen(view(input_name)));
  std::size_t n = std::min(kOutputSuffix.size(), out.size() - len);
  kOutputSuffix.copy(out.data() + len, n);
  return out;
}

// The output name followed by "_", over the last character when the name fills all
// kNameCols.
Name scratch_name(const Name& output_name) {
  Name tmp = output_name;
  std::size_t len = static_cast<std::size_t>(mylen(view(output_name)));
  tmp[std::min(len, tmp.size() - 1)] = '_';
  return tmp;
}

[[noreturn]] void refuse(RunState& st, const std::string& path, std::string_view role,
                         std::string_view what, const std::string& other) {
  std::string reason = "refused as ";
  reason.append(role).append(": it is ").append(what).append(" ").append(other);
  fail(st, path, "create", 0, kSystemError, reason);
}

// Creates the output empty, after making sure that neither it nor the scratch file
// would be the input file, and that the scratch file would not be the output file.
// Files are compared by device and inode, so other spellings and links count.
void create_output(RunState& st, const std::string& out_path, const std::string& tmp_path) {
  const std::string& in_path = st.input.path();
  struct stat in_sb{};
  if (::fstat(st.input.fd(), &in_sb) != 0) fail(st, in_path, "stat", errno);
  struct stat out_sb{};
  const bool out_existed = ::stat(out_path.c_str(), &out_sb) == 0;
  if (out_existed && same_file(out_sb, in_sb)) {
    refuse(st, out_path, "output file", "the input file", in_path);
  }
  struct stat tmp_sb{};
  if (::stat(tmp_path.c_str(), &tmp_sb) == 0) {
    if (same_file(tmp_sb, in_sb)) refuse(st, tmp_path, "scratch file", "the input file", in_path);
    if (out_existed && same_file(tmp_sb, out_sb)) {
      refuse(st, tmp_path, "scratch file", "the output file", out_path);
    }
  }
  if (!st.output.create(out_path)) fail(st, out_path, "create", errno);
  if (out_existed) return;
  // A new output file may be what a dangling link of the scratch name points to.
  if (::stat(out_path.c_str(), &out_sb) == 0 && ::stat(tmp_path.c_str(), &tmp_sb) == 0 &&
      same_file(tmp_sb, out_sb)) {
    st.output.abandon();
    ::unlink(out_path.c_str());
    refuse(st, tmp_path, "scratch file", "the output file", out_path);
  }
}

}  // namespace

void tapes(RunState& st, Name& input_name, int argc) {
  Dialogue d(st, argc == 0);
  Name output_name = default_output(input_name, argc != 0);

  d.message(kDefaultInput, input_name);
  d.offer(kInputPrompt, input_name);
  d.message(kInputLabel, input_name);
  Name answer = input_name;
  settle_input(st, d, answer);

  d.message(kDefaultOutput, output_name);
  d.offer(kOutputPrompt, output_name);
  d.message(kOutputLabel, output_name);

  Name tmpnam = scratch_name(output_name);
  create_output(st, path_of(view(output_name)), path_of(view(tmpnam)));
  st.units.tmpnam = tmpnam;
  d.message(kScratchLabel, st.units.tmpnam);
}

}  // namespace sequr
