// What the tests of the routines share: the status of a run's end, content texts padded
// to their columns, and a run's state over string streams with its own scratch store.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include "output/scratch.h"
#include "records/record.h"
#include "records/run_end.h"
#include "records/run_state.h"

namespace sequr::testing {

// What status_of gives when f returned instead of ending the run.
inline constexpr int kReturned = -1;

// The status of the run end that f raises; kReturned when f returns.
template <typename F>
int status_of(F&& f) {
  try {
    f();
  } catch (const RunEnd& end) {
    return end.status;
  }
  return kReturned;
}

// s blank-padded (or cut) to the 66 content columns of a record.
inline std::string text66(std::string_view s) {
  std::string t(s.substr(0, kTextCols));
  t.resize(kTextCols, ' ');
  return t;
}

// A run's state over string streams (answers as standard input), with a scratch store of
// buffer_bytes of memory.
struct StreamRun {
  explicit StreamRun(std::string answers = {},
                     std::size_t buffer_bytes = ScratchStore::kBufferBytes)
      : in(std::move(answers)), store(st, buffer_bytes) {
    st.scratch = &store;
  }
  StreamRun(const StreamRun&) = delete;
  StreamRun& operator=(const StreamRun&) = delete;

  std::istringstream in;
  std::ostringstream out, err;
  RunState st{in, out, err};
  ScratchStore store;
};

}  // namespace sequr::testing
