// The check mode, "sequr --check PATH...": each file re-sequenced as the rewrite mode
// would do it, the result compared with the file, and every line that would change told
// on standard output as "FILE:LINE: what would change". Nothing is written or created;
// the files are checked on a bounded pool of workers, their findings in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "records/pairs.h"
#include "records/run_state.h"
#include "setup/run_date.h"
#include "system/platform.h"

namespace sequr {

inline constexpr int kWouldChange = 3;

// The fix mode's part in the check of one file: told the pairs of the file's lines as
// the comparison makes them, it writes the fixed file and, once the check has ended,
// puts it in the old one's place beside the other files fixed at about the same time.
class FileFix : public PairsOut {
 public:
  virtual ~FileFix() = default;
  // After the file's check, its input closed: status is the run's, findings its count.
  // A run that ended well with findings writes the fixed file, which then waits to
  // replace the old one (waiting true); anything else leaves the file as it was. The
  // file's status (kSystemError for a file that could not be written, reported on st).
  virtual int end(int status, std::uint64_t findings, RunState& st, bool& waiting) = 0;

  // What the file's job does once its fixed file is in place (status kOk, fixed true)
  // or refused (its status, and the diagnostic as the check renders it in err, empty at
  // a stop): called once, on any thread.
  using Done = std::function<void(int status, bool fixed, std::string_view err)>;
  // The fix whose end gave waiting, owned by self, goes to replace the old file with
  // the others written about the same time; done is called once that is over. May wait
  // while many files wait. Throws std::bad_alloc, self then dropped (the new file
  // removed) and done never called, when memory is short.
  virtual void commit(std::unique_ptr<FileFix> self, Done done) = 0;
};
// Makes the fix of the file at path, whose stamp the check's reading took.
using FixMaker = std::function<std::unique_ptr<FileFix>(const std::string& path,
                                                        const platform::FileStamp& stamp)>;

// How the check spends its workers and memory. The defaults are the program's; a test
// sets them small, to cut a small file into slices.
struct CheckLimits {
  int workers = 0;  // 0: the processors the process may run on, at most kMaxWorkers
  // A file this large is cut at ENTRY records into slices of about slice_bytes that
  // the workers check side by side.
  std::uintmax_t slice_from = std::uintmax_t{8} << 20;
  std::uint64_t slice_bytes = std::uint64_t{4} << 20;
  // At most slice_window slices at work at one time, their rings of raw lines sharing
  // slice_rings bytes, so that one file's check stays within 16 MiB (each slice also
  // holds findings, and blocks of its own to read with).
  int slice_window = 8;
  std::size_t slice_rings = std::size_t{4} << 20;
  // The findings a job holds before its turn; one holding more waits for it.
  std::size_t held_bytes = std::size_t{512} << 10;
  // Once a split file has shown findings, at most finding_slices of its slices at work
  // at one time, each holding up to slice_held_bytes of findings before its turn. A
  // finding of columns 67-79 alone takes about 5 bytes held: a slice of a file whose
  // every line is one holds its findings of 150,000 lines, a large entry's.
  int finding_slices = 8;
  std::size_t slice_held_bytes = std::size_t{768} << 10;
  // The fix mode: each file with findings is fixed in place, whole, never in slices; the
  // summary counts the files fixed, and no file makes the status kWouldChange.
  // fixes_done returns once every fixed file handed on (FileFix::commit) is done.
  FixMaker fix = nullptr;
  std::function<void()> fixes_done = nullptr;
  // The jobs taken ahead of the first unfinished one; 0: 4 a worker. The fix mode takes
  // more, so that the workers go on while fixed files wait for their flush.
  std::uint64_t window = 0;
};

// At most 16 workers, so that the memory of the check holds them all at any core count.
inline constexpr int kMaxWorkers = 16;

// The exit status over all files, by priority: kSystemError (a file or console failure),
// kBadSubentry, kNoInput, kFormatError (as the rewrite mode gives them for a file), then
// kWouldChange, then kOk. st gives the console streams; paths are the count arguments
// after "--check"; date is the --date value (0: none given), read once as the run date
// of every file. Ends with one summary line on st.con_err.
int check(RunState& st, ClockDate date, int count, const char* const* paths,
          const CheckLimits& limits = {});

}  // namespace sequr
