// What a run tells about its input and its files, as values: a diagnostic, a warning or
// a finding, each with the line it is about. The rewrite mode writes each at once; the
// check mode keeps a file's reports until the file's turn, numbered from the first line
// its worker read, and writes them then. One renderer gives every line its form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sequr {

// The kind of a report, which decides its form and how often a run gives it.
enum class ReportKey : std::uint8_t {
  kFailure,       // "sequr: FILE: OP: REASON": a file, the memory or the console failed;
                  // "sequr: FILE: REASON" for a file passed over (no operation)
  kInput,         // "sequr: NAME:LINE: TEXT": a refusal of the input at a line
  kLongLine,      // a warning given once a run: the first line past column 80
  kSequence,      // a warning given once a run: sequence numbers past five columns
  kAfterClosing,  // a warning: text after the closing record of line `refers`
  kFinding,       // "NAME:LINE: TEXT" on standard output: a line re-sequencing changes
};

// One report. The views stay valid only for the call that hands the report on.
struct Report {
  ReportKey key = ReportKey::kFailure;
  std::uint64_t line = 0;    // the input line it is about; 0 for a failure
  std::string_view text;     // the message, the reason of a failure, or what would change
  std::uint64_t refers = 0;  // kAfterClosing: the line of the closing record
  std::string_view file;     // kFailure: the file, as the run names it
  std::string_view op;       // kFailure: the operation that failed
  // kFinding: one that tells columns 67-79 alone, its text in the one form of fixed
  // length the check gives it (held in a few bytes until the job's turn).
  bool ident = false;

  // A report about line `line` of the input.
  static Report at(ReportKey key, std::uint64_t line, std::string_view text = {},
                   std::uint64_t refers = 0) {
    return {key, line, text, refers, {}, {}, false};
  }
  static Report failure(std::string_view file, std::string_view op, std::string_view reason) {
    return {ReportKey::kFailure, 0, reason, 0, file, op, false};
  }
};

// Whether a report goes to standard output (a finding) or to the error stream.
inline bool to_output(const Report& r) { return r.key == ReportKey::kFinding; }

// Where a run's reports go.
class ReportSink {
 public:
  virtual void put(const Report& report) = 0;

 protected:
  ~ReportSink() = default;
};

// Appends the line of report r to s, its line feed included, name being the input's name
// as the run shows it.
void render(std::string& s, const Report& r, std::string_view name);

// render of a finding, "NAME:LINE: TEXT" and a line feed.
void render_finding(std::string& s, std::string_view name, std::uint64_t line,
                    std::string_view text);
// The room the line of a finding may take: its name, its text and 24 bytes.
inline std::size_t finding_room(std::string_view name, std::string_view text) {
  return name.size() + text.size() + 24;
}
// The n bytes at from copied to to without a call: moves of 16 bytes (the last one
// overlapping the one before), of 8, or a byte at a time, the pieces of a finding's line
// being short; the end of them. The two may not overlap.
inline char* copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
  return to + n;
}
// The decimal digits of n written at p (at most 20), the first not 0 unless n is; the end
// of them.
char* put_decimal(char* p, std::uint64_t n);
// The line render_finding appends, written at p; the end of it. REQUIRES: finding_room
// bytes at p.
char* put_finding(char* p, std::string_view name, std::uint64_t line, std::string_view text);

// A name as the check shows it in a line of its own: control bytes (below 0x20, and 0x7f)
// as "\xNN" (a tab as "\t"), a backslash as "\\", and each byte outside well-formed UTF-8
// as "\xNN"; everything else as it stands.
std::string shown_name(std::string_view name);

}  // namespace sequr
