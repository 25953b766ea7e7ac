// A large file cut at ENTRY records into slices, which the workers check side by side,
// each with its lines numbered from its first; in its turn a slice's reports get the
// file's line numbers from the slices before it. The file is cut as its slices are taken,
// a slice of about slice_bytes at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "check/check.h"
#include "check/held_reports.h"
#include "records/columns.h"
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
  char closing_key[kKeyCols];  // the closing keyword its header gives
  // The cutting.
  InFile finder;                 // reads where the next cut falls
  std::uint64_t next_begin = 0;  // where the next slice begins
  bool cut_through = false;      // the last slice has been cut
  std::size_t taken = 0;         // the slices cut so far
  // Set at the first finding of any of its slices.
  std::atomic<bool> has_findings{false};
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

}  // namespace sequr
