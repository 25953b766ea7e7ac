// The handler of the signals that ask a run to stop, and the process's end by them.
#include "system/interrupt.h"

#include "system/platform.h"

namespace sequr {

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

void note_stop_signal(int sig) { stop_signal = sig; }

}  // namespace

void catch_stop_signals() {
  platform::install_stop_handler(note_stop_signal);
  platform::ignore_write_signals();
}

void end_by_stop_signal() {
  const int sig = stop_signal;
  if (sig == 0) return;
  platform::restore_and_raise(sig);
}

}  // namespace sequr
