// A large file cut at ENTRY records into slices, which the workers check side by side,
// each with its lines numbered from its first; in its turn a slice's reports get the
// file's line numbers from the slices before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/held_reports.h"
#include "system/platform.h"
#include "system/walk.h"

namespace sequr {

// A file cut into slices, and what its slices have decided, one after the other in their
// turn. REQUIRES: after the cut, the members below bounds are read and changed only in
// the turn of one of the file's slices (see Told).
struct Split {
  std::size_t slices() const { return bounds.size() - 1; }

  Walk::Item item;
  std::string shown;                  // the file's name as the check shows it
  platform::FileStamp stamp;          // the file when it was cut
  std::vector<std::uint64_t> bounds;  // slices() + 1 offsets
  std::size_t ring_lines = 0;         // each slice's ring
  bool entry_first = false;           // the file begins with an entry
  Told told;                          // the lines of the slices decided, and more
  std::int64_t entries = 0;           // the entries of the slices decided
  std::uint64_t findings = 0;
};

// item cut into about workers * limits.slices_per_worker slices at ENTRY records; nullptr
// when it has no place to cut or cannot be read.
std::shared_ptr<Split> cut(const Walk::Item& item, int workers, const CheckLimits& limits);

}  // namespace sequr
