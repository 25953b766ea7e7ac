// A file-size limit for the test process while it is in scope, so that a write beyond
// it fails with EFBIG as on a full disk, the bytes before the limit staying in the file.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace sequr::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // With a handler the write fails with EFBIG instead of the signal ending the process.
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    ::sigaction(SIGXFSZ, &sa, &old_action_);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  struct sigaction old_action_ {};
};

}  // namespace sequr::testing
