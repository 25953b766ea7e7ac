// The handler of the signals that ask a run to stop, and the process's end by them.
#include "records/interrupt.h"

#include <signal.h>

namespace sequr {

volatile std::sig_atomic_t stop_signal = 0;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void note_stop_signal(int sig) { stop_signal = sig; }

}  // namespace

void catch_stop_signals() {
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = note_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocked calls come back with EINTR
    ::sigaction(sig, &sa, nullptr);
  }
}

void end_by_stop_signal() {
  const int sig = stop_signal;
  if (sig == 0) return;
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

}  // namespace sequr
