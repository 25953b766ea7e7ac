// Tests of the write-all routine: a run of bytes written whole, a failure told as its
// error with the bytes written before it, and a stop request that a regular file does
// not cut short.
#include "system/write_all.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/system.h"
#include "support/temp_dir.h"
#include "system/interrupt.h"
#include "system/platform.h"

namespace sequr {
namespace {

// The stop flag set while in scope, as the signal handler sets it.
class StopRequested {
 public:
  StopRequested() { stop_signal = SIGINT; }
  ~StopRequested() { stop_signal = 0; }
  StopRequested(const StopRequested&) = delete;
  StopRequested& operator=(const StopRequested&) = delete;
};

TEST(WriteAllTest, RegularFileIsWrittenWholeAlsoAfterAStop) {
  testing::TempDir dir;
  const std::string bytes(3 << 20, 'r');  // more than one write may take
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "after a stop request" : "without a stop");
    const std::string path = dir.file(stopped ? "stopped" : "out");
    const platform::Got fd = platform::create_private(path);
    ASSERT_TRUE(fd.ok());
    std::optional<StopRequested> stop;
    if (stopped) stop.emplace();
    const platform::Got w = write_all(static_cast<int>(fd.n), bytes.data(), bytes.size());
    stop.reset();
    EXPECT_TRUE(platform::close(static_cast<int>(fd.n)));
    EXPECT_EQ(w.err, 0);
    EXPECT_EQ(static_cast<std::size_t>(w.n), bytes.size());
    EXPECT_EQ(testing::read_file(path), bytes);
  }
}

TEST(WriteAllTest, FailureIsItsErrorWithTheBytesBefore) {
  const char* full = testing::full_device();
  if (full == nullptr) GTEST_SKIP() << "no full device here";
  const platform::Got fd = platform::open_write(full);
  ASSERT_TRUE(fd.ok());
  const platform::Got w = write_all(static_cast<int>(fd.n), "abc", 3);
  EXPECT_TRUE(platform::close(static_cast<int>(fd.n)));
  EXPECT_EQ(w.err, ENOSPC);
  EXPECT_EQ(w.n, 0);
}

}  // namespace
}  // namespace sequr
