// tapes: the file dialogue that settles the input, output and scratch file names,
// opens the input and creates the output, and refuses names that would overwrite the
// input or let the scratch file destroy the input or the output.
#include "setup/dialogue.h"

#include <algorithm>
#include <cerrno>
#include <streambuf>
#include <string>
#include <string_view>

#include "records/run_end.h"
#include "records/text.h"
#include "system/block_file.h"
#include "system/console.h"
#include "system/platform.h"

namespace sequr {
namespace {

// The dialogue's texts, one constant a line: alike in shape only, each written once.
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
constexpr std::string_view kStandardInput = "standard input";
// An answer longer than this is refused as soon as these many characters are read,
// without waiting for a line end that may never come.
constexpr std::size_t kLongestAnswer = std::size_t{64} << 10;

// What a name names, for the diagnostic that refuses it: the file's role and the
// operation refused.
struct Role {
  std::string_view file;
  std::string_view op;
};
constexpr Role kInputRole = {"input file", "open"};
constexpr Role kOutputRole = {"output file", "create"};
constexpr Role kScratchRole = {"scratch file", "create"};

std::string_view view(const Name& name) { return {name.data(), name.size()}; }

// A name as it is shown: without its trailing blanks.
std::string_view shown(const Name& name) {
  return {name.data(), static_cast<std::size_t>(mylen(view(name)))};
}

using platform::FileId;

// A name that does not fit the kNameCols columns of a name field is refused rather than
// cut, since the cut name may be that of another file. name is the whole name when it
// is known, or its first kNameCols characters when the rest was read and dropped (an
// answer); then the diagnostic shows those followed by "...".
[[noreturn]] void refuse_long(RunState& st, std::string_view name, const Role& role,
                              bool cut = false) {
  std::string shown_name(name);
  if (cut) shown_name.append("...");
  std::string reason = "refused as ";
  reason.append(role.file).append(": name longer than ");
  reason.append(std::to_string(kNameCols)).append(" characters");
  fail_reason(st, shown_name, role.op, reason, kSystemError);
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
  void offer(std::string_view prompt, Name& name, const Role& role) {
    st_.con_out << '\n' << prompt;
    if (!ask_) return;
    Name answer;
    read_answer(answer, role);
    if (!is_blank(view(answer))) name = answer;
  }

  // One line of standard input: its first kNameCols characters, blank-padded, with a
  // carriage return right before the line feed (or the end of input) dropped. A line
  // longer than that after its trailing blanks is refused as a name of role, and so is
  // one that runs past kLongestAnswer characters. A read that fails ends the run with the
  // system's reason, one that a stop cuts short ends it for the stop.
  void read_answer(Name& answer, const Role& role = kInputRole) {
    st_.con_out.flush();  // the prompt is on the console before the user answers
    answer.fill(' ');
    const std::size_t len = read_line(answer);
    if (len > answer.size()) refuse_long(st_, view(answer), role, true);
  }

  bool ask() const { return ask_; }

 private:
  // Reads one line into answer (see read_answer) and returns its length without its
  // trailing blanks and without a carriage return at its end.
  std::size_t read_line(Name& answer) {
    std::streambuf* in = st_.con_in.rdbuf();
    using Traits = std::streambuf::traits_type;
    int c = in != nullptr ? in->sbumpc() : Traits::eof();
    if (c == Traits::eof()) {
      read_failed();
      fail_reason(st_, kStandardInput, "read answer", "end of input reached", kSystemError);
    }
    std::size_t n = 0;
    std::size_t len = 0;         // up to the last character that is not a blank
    std::size_t len_before = 0;  // the same without the line's last character
    int last = 0;
    for (; c != Traits::eof() && c != '\n'; c = in->sbumpc(), ++n) {
      if (n == kLongestAnswer) return n;  // refused as longer than a name
      if (n < answer.size()) answer[n] = Traits::to_char_type(c);
      len_before = len;
      if (c != ' ') len = n + 1;
      last = c;
    }
    if (c == Traits::eof()) read_failed();
    if (n > 0 && last == '\r') {
      len = len_before;
      if (n <= answer.size()) answer[n - 1] = ' ';
    }
    return len;
  }

  // Ends the run when the console's read failed (the end of the input is no failure).
  void read_failed() {
    const int err = console_error(st_.con_in);
    if (err != 0) fail(st_, kStandardInput, "read answer", err);
  }

  RunState& st_;
  bool ask_;
};

// Opens the input named by name, a text file whose lines may end in any way; a blank
// name designates no file. An open blocked on a FIFO that a signal cuts short ends the
// run for the signal.
bool open_input(RunState& st, const Name& name) {
  if (is_blank(view(name))) return false;
  st.con_out.flush();  // the console is up to date while the open blocks
  if (st.input.open(path_of(view(name)))) {
    st.notes.name = shown(name);
    return true;
  }
  if (st.input.failure().stopped()) end_on_stop();
  return false;
}

// Why a name could not be opened as the input, with the system's reason.
void report_open(RunState& st, const Name& name, int err) {
  if (is_blank(view(name))) {
    report_reason(st, "", "open", "the file name is empty");
  } else {
    report(st, shown(name), "open", err);
  }
}

// Opens the input named by answer, or takes the not-found path: at once without a
// dialogue, else as long as the user types names that cannot be opened. Each name
// tried in vain is reported after the console's not-found line.
void settle_input(RunState& st, Dialogue& d, Name& answer) {
  while (!open_input(st, answer)) {
    const int err = st.input.failure().err;
    if (!d.ask()) {
      d.message(kNotFoundFinal);
      report_open(st, answer, err);
      end_run(kNoInput);
    }
    st.con_out << '\n' << kNotFound << '\n';
    report_open(st, answer, err);
    st.con_out << kRetryPrompt;
    d.read_answer(answer);
    if (is_blank(view(answer))) end_run(kNoInput);
  }
}

// The output name offered: "a.sqr", or with an argument the input name followed by
// ".sqr" (check_default_output refuses one that does not fit).
Name default_output(const Name& input_name, bool from_argument) {
  if (!from_argument) return padded<kNameCols>("a.sqr");
  Name out = input_name;
  std::size_t len = static_cast<std::size_t>(mylen(view(input_name)));
  std::size_t n = std::min(kOutputSuffix.size(), out.size() - len);
  kOutputSuffix.copy(out.data() + len, n);
  return out;
}

// With an argument the output name is the input name followed by ".sqr"; refused when
// that does not fit a name field.
void check_default_output(RunState& st, const Name& input_name, bool from_argument) {
  if (!from_argument) return;
  std::string_view name = shown(input_name);
  if (name.size() + kOutputSuffix.size() <= kNameCols) return;
  refuse_long(st, std::string(name).append(kOutputSuffix), kOutputRole);
}

// The output name followed by "_"; refused when that does not fit a name field.
Name scratch_name(RunState& st, const Name& output_name) {
  std::string_view name = shown(output_name);
  if (name.size() >= kNameCols) refuse_long(st, std::string(name).append("_"), kScratchRole);
  Name tmp = output_name;
  tmp[name.size()] = '_';
  return tmp;
}

// A refused output is left as it was: closed when it was opened, never truncated.
[[noreturn]] void refuse(RunState& st, const std::string& path, const Role& role,
                         std::string_view it_is) {
  st.output.abandon();
  std::string reason = "refused as ";
  reason.append(role.file).append(": it is ").append(it_is);
  fail_reason(st, path, role.op, reason, kSystemError);
}

// ... as the file other names, what it is to the run.
[[noreturn]] void refuse(RunState& st, const std::string& path, const Role& role,
                         std::string_view what, const std::string& other) {
  refuse(st, path, role, std::string(what).append(" ").append(other));
}

// ---- The console on the run's own files ----------------------------------------------

// A stream buffer that takes every byte and keeps none.
class Sink : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Which console streams write to the regular file id: bit 0 standard output, bit 1
// standard error. A device (the null device) or a pipe is no file of the run's.
int console_on(const RunState& st, const FileId& id) {
  const std::ostream* streams[] = {&st.con_out, &st.con_err};
  int on = 0;
  for (int i = 0; i < 2; ++i) {
    const int fd = console_descriptor(*streams[i]);
    bool reg = false;
    FileId console_id;
    if (fd >= 0 && platform::is_regular(fd, reg) && reg && platform::id_of(fd, console_id) &&
        console_id == id) {
      on |= 1 << i;
    }
  }
  return on;
}

// Refuses a file of the run (role, at path, identity id) that a console stream writes
// to, before that file gets anything more from the run: the stream on it is cut off,
// what it holds unwritten dropped, and the diagnostic goes to the other stream (none
// when both are on the file).
void refuse_console_on(RunState& st, const std::string& path, const Role& role, const FileId& id) {
  const int on = console_on(st, id);
  if (on == 0) return;
  static Sink sink;
  std::streambuf* out = st.con_out.rdbuf();
  if ((on & 2) != 0) st.con_err.rdbuf((on & 1) != 0 ? &sink : out);
  if ((on & 1) != 0) st.con_out.rdbuf(&sink);
  refuse(st, path, role, (on & 1) != 0 ? "standard output" : "standard error");
}

// The same for the file a name designates now, when there is one.
void refuse_console_on(RunState& st, const std::string& path, const Role& role) {
  FileId id;
  if (platform::id_of(path, id)) refuse_console_on(st, path, role, id);
}

// A regular output is locked before it is emptied, so that two runs never write one
// file at once: a run that finds it locked leaves it, and the scratch file, to the run
// that holds it. A file system that cannot lock leaves the output unlocked.
void lock_output(RunState& st, const std::string& out_path) {
  if (!st.output.regular() || platform::lock_exclusive(st.output.fd()) != platform::Lock::kHeld) {
    return;
  }
  st.output.abandon();
  fail_reason(st, out_path, "lock", "another run is writing this file", kSystemError);
}

// The directory part of a path with its final separator, or "" for a name in the working
// directory.
std::string_view dir_part(std::string_view path) {
  std::size_t slash = path.find_last_of(platform::path_separators());
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Where a new file lands when path is opened for writing: path itself, or when path is
// a symbolic link (or a chain of them) to a missing name, the last link's target. ""
// when the chain cannot be followed.
std::string creation_point(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::string target;
    const platform::Link link = platform::link_target(path, target);
    if (link == platform::Link::kNone) return path;
    if (link == platform::Link::kUnreadable) return {};
    path = platform::is_absolute(target) ? target : std::string(dir_part(path)).append(target);
  }
  return {};
}

// Whether two paths name the same entry: the same last component in the same directory.
bool same_entry(const std::string& a, const std::string& b) {
  const std::string_view name_a = std::string_view(a).substr(dir_part(a).size());
  const std::string_view name_b = std::string_view(b).substr(dir_part(b).size());
  if (name_a.empty() || name_a != name_b) return false;
  const std::string dir_a = dir_part(a).empty() ? "." : std::string(dir_part(a));
  const std::string dir_b = dir_part(b).empty() ? "." : std::string(dir_part(b));
  FileId da;
  FileId db;
  return platform::id_of(dir_a, da) && platform::id_of(dir_b, db) && da == db;
}

// Refuses a scratch name that designates the input file, or the output file when out_id
// identifies it.
void check_scratch(RunState& st, const std::string& tmp_path, const FileId& in_id,
                   const FileId* out_id, const std::string& out_path) {
  FileId tmp_id;
  if (!platform::id_of(tmp_path, tmp_id)) return;
  if (tmp_id == in_id) {
    refuse(st, tmp_path, kScratchRole, "the input file", st.input.path());
  }
  if (out_id != nullptr && tmp_id == *out_id) {
    refuse(st, tmp_path, kScratchRole, "the output file", out_path);
  }
  refuse_console_on(st, tmp_path, kScratchRole, tmp_id);
}

// Refuses, by name, an output or scratch name that designates the input file, a scratch
// name that designates the output file, and any of the three that a console stream
// writes to. in_id identifies the input.
void check_names(RunState& st, const std::string& out_path, const std::string& tmp_path,
                 const FileId& in_id) {
  const std::string& in_path = st.input.path();
  refuse_console_on(st, in_path, kInputRole, in_id);
  FileId out_id;
  const bool out_exists = platform::id_of(out_path, out_id);
  if (out_exists && out_id == in_id) {
    refuse(st, out_path, kOutputRole, "the input file", in_path);
  }
  if (out_exists) refuse_console_on(st, out_path, kOutputRole, out_id);
  check_scratch(st, tmp_path, in_id, out_exists ? &out_id : nullptr, out_path);
  // A new output lands where the chain of links at its name ends; the scratch name
  // (or the end of the chain of links at it) must not be that place.
  if (!out_exists && same_entry(creation_point(out_path), creation_point(tmp_path))) {
    refuse(st, tmp_path, kScratchRole, "the output file", out_path);
  }
}

// Creates the output empty, after making sure that neither it nor the scratch file is
// the input file, that the scratch file is not the output file, and that no console
// stream writes to any of them. Files are compared by device and inode, so other
// spellings and links count. What can be decided by name is decided before anything is
// created; the output is then opened without truncation, and what was opened is checked
// again, since the names may have changed meanwhile. Only a file that passes is locked,
// and it is emptied only once make_scratch (when given) has made the scratch file.
void create_output(RunState& st, const std::string& out_path, const std::string& tmp_path,
                   void (*make_scratch)(RunState&)) {
  const std::string& in_path = st.input.path();
  FileId in_id;
  if (!st.input.identity(in_id)) fail(st, st.input.failure());
  check_names(st, out_path, tmp_path, in_id);

  if (!st.output.reserve()) fail(st, "memory", "allocate", ENOMEM);
  st.con_out.flush();  // the console is up to date while the open blocks (a FIFO)
  if (!st.output.open(out_path)) fail(st, st.output.failure());
  FileId out_id;
  if (!st.output.identity(out_id)) fail(st, st.output.failure());
  if (out_id == in_id) refuse(st, out_path, kOutputRole, "the input file", in_path);
  refuse_console_on(st, out_path, kOutputRole, out_id);
  check_scratch(st, tmp_path, in_id, &out_id, out_path);
  lock_output(st, out_path);
  if (make_scratch != nullptr) make_scratch(st);
  if (!st.output.truncate()) fail(st, st.output.failure());
}

}  // namespace

Name argument_name(RunState& st, std::string_view arg) {
  const std::size_t len = static_cast<std::size_t>(mylen(arg));
  if (len > kNameCols) refuse_long(st, arg.substr(0, kNameCols), kInputRole, true);
  return padded<kNameCols>(arg);
}

void refuse_console_on_names(RunState& st, std::string_view arg) {
  const std::size_t len = static_cast<std::size_t>(mylen(arg));
  if (len + kOutputSuffix.size() >= kNameCols) return;  // refused for its length
  std::string name(arg.substr(0, len));
  refuse_console_on(st, path_of(name), kInputRole);
  name.append(kOutputSuffix);
  refuse_console_on(st, path_of(name), kOutputRole);
  name.append("_");
  refuse_console_on(st, path_of(name), kScratchRole);
}

void tapes(RunState& st, Name& input_name, int argc, void (*make_scratch)(RunState&)) {
  Dialogue d(st, argc == 0);
  Name output_name = default_output(input_name, argc != 0);

  d.message(kDefaultInput, input_name);
  d.offer(kInputPrompt, input_name, kInputRole);
  d.message(kInputLabel, input_name);
  Name answer = input_name;
  settle_input(st, d, answer);

  check_default_output(st, input_name, argc != 0);
  d.message(kDefaultOutput, output_name);
  d.offer(kOutputPrompt, output_name, kOutputRole);
  d.message(kOutputLabel, output_name);

  st.units.tmpnam = scratch_name(st, output_name);
  st.units.tmp_path = path_of(view(st.units.tmpnam));  // the store uses the path checked here
  create_output(st, path_of(view(output_name)), st.units.tmp_path, make_scratch);
  d.message(kScratchLabel, st.units.tmpnam);
}

}  // namespace sequr
