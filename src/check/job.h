// What the check's jobs share: the statuses they add up to, standard output as they
// write it, and the worker's memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "check/check.h"
#include "check/file_check.h"
#include "records/run_end.h"
#include "system/workers.h"

namespace sequr {

// A file's status: the run's, or kWouldChange for a run that ended well with findings.
inline int file_status(int status, std::uint64_t findings) {
  return status == kOk && findings > 0 ? kWouldChange : status;
}

// What the files' checks add up to. Each member on its own, from any worker.
struct Tally {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> changing{0};
  std::atomic<std::uint64_t> findings{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> fixed{0};  // the fix mode: files replaced by their fixed form
  std::atomic<int> status{kOk};

  // A file checked, or a path refused before it could be (checked false).
  void add(int file_status, std::uint64_t file_findings, bool checked = true);
};

// What a job is given: the pool's order, output and tally, the worker's ring, the run
// date and the limits.
struct JobContext {
  InOrder& order;
  CheckOut& out;
  Tally& tally;
  WorkerRing ring;
  ClockDate date = 0;
  const CheckLimits& limits;
};

}  // namespace sequr
