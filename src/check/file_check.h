// The check of one file, or of one slice of a file: the driver's run of it into a
// comparison in place of the output, its reports kept for its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "check/check.h"
#include "check/compare.h"
#include "check/held_reports.h"
#include "setup/run_date.h"
#include "system/platform.h"
#include "system/walk.h"

namespace sequr {

// The ring of raw lines of a file the check cannot read a second time (a FIFO), which
// must hold its longest section: 65,536 lines of 81 bytes, 5.3 MB. A regular file reads a
// longer section again, and has a smaller ring of its worker's.
inline constexpr std::size_t kLongRingLines = std::size_t{1} << 16;

// Where one check reads: the whole file, or a slice of it.
struct Part {
  bool ranged = false;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  Slice slice;
  std::size_t ring_lines = 0;  // ranged: the slice's ring
  platform::FileStamp stamp;   // ranged: the file as it was when cut
  FixMaker fix = nullptr;      // the fix mode (a whole file)
};

// What one check gives: the status of the run (before kWouldChange) and its findings, and
// for a slice, whether it ended between entries and the entries it counted.
struct Result {
  int status = 0;
  std::uint64_t findings = 0;
  bool between_entries = false;
  std::int64_t entries = 0;
  std::uint64_t lines = 0;  // the lines read
  // The fix mode: the fix of a file whose fixed form is written and waits to replace
  // it (FileFix::commit).
  std::unique_ptr<FileFix> waiting = nullptr;
};

// What the slices before give a slice in its turn: the entries they counted, or kDropped
// when the file's result is known without it. Told the lines the check has read.
inline constexpr std::int64_t kDropped = -1;
using InTurn = std::function<std::int64_t(std::uint64_t lines)>;

// The console of a check's run: streams without a buffer, which take the rewrite mode's
// console text and give nothing. Made once a worker, not for every file (each stream
// takes the locale and its facets).
struct NoConsole {
  std::istream in{nullptr};
  std::ostream out{nullptr};
};

// The worker's memory for the ring of raw lines of a regular file: lines slots of
// RawLines::kSlotBytes at memory (nullptr: it could not be had, and each check takes
// memory of its own); and its console.
struct WorkerRing {
  char* memory = nullptr;
  std::size_t lines = 0;
  NoConsole* console = nullptr;
};

// The check of part of item, its reports to out, dated date. in_turn is called before
// the last record is compared, also by a check that could not start.
Result check_part(const Walk::Item& item, const Part& part, HeldReports& out,
                  const WorkerRing& ring, ClockDate date, const InTurn& in_turn);

}  // namespace sequr
