// A large file cut at ENTRY records into slices, which the workers check side by side,
// each with its lines numbered from its first; in its turn a slice's reports get the
// file's line numbers from the slices before it. The file is cut as its slices are taken,
// a slice of about slice_bytes at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "check/check.h"
#include "check/held_reports.h"
#include "records/run_state.h"
#include "system/platform.h"
#include "system/walk.h"

namespace sequr {

// A file cut into slices, and what its slices have decided, one after the other in their
// turn. REQUIRES: the cutting (next_slice) under the pool's lock; told, entries and
// findings only in the turn of one of the file's slices (see Told).
struct Split {
  Walk::Item item;
  std::string shown;           // the file's name as the check shows it
  platform::FileStamp stamp;   // the file when it was cut
  std::size_t ring_lines = 0;  // each slice's ring
  bool entry_first = false;    // the file begins with an entry
  // The cutting.
  InFile finder;                 // reads where the next cut falls
  std::uint64_t next_begin = 0;  // where the next slice begins
  bool cut_through = false;      // the last slice has been cut
  std::size_t taken = 0;         // the slices cut so far
  // The lines of the slices, in the slices' order: once the file has shown a finding,
  // each slice counts its lines as it starts, so that it knows the number of its first
  // line long before its turn and renders its findings as they come (its turn checks
  // that number against told.base); before, a slice tells the lines its check read.
  std::atomic<bool> has_findings{false};
  std::mutex count_mutex;
  std::condition_variable counted;
  std::size_t counted_slices = 0;   // GUARDED_BY(count_mutex): slices counted, from the first
  std::uint64_t counted_lines = 0;  // GUARDED_BY(count_mutex): their lines
  bool count_lost = false;          // GUARDED_BY(count_mutex): one of them could not count
  // What the slices have decided.
  Told told;                 // the lines of the slices decided, and more
  std::int64_t entries = 0;  // the entries of the slices decided
  std::uint64_t findings = 0;
};

// A slice: the bytes of its file from begin up to end.
struct SliceBounds {
  std::size_t index = 0;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool last = false;
};

// item, to be cut into slices (next_slice); nullptr when it cannot be read.
std::shared_ptr<Split> cut(const Walk::Item& item, int workers, const CheckLimits& limits);

// The next slice of sp: about slice_bytes, ending where a line begins with an ENTRY
// record (or at the end of the file).
SliceBounds next_slice(Split& sp, std::uint64_t slice_bytes);

// The lines of slice s of sp, read as the check reads them, through counter (a reader of
// the worker's); false when it cannot be read through.
bool count_lines(InFile& counter, const Split& sp, const SliceBounds& s, std::uint64_t& lines);

// Slice index of sp has lines (counted is false when they are not known): once the slices
// before have told theirs, base is the number of lines before it. False when that number
// is not known. Every slice tells its lines once, in its own job.
bool tell_lines(Split& sp, std::size_t index, std::uint64_t lines, bool counted,
                std::uint64_t& base);

}  // namespace sequr
