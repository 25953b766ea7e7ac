// Tests of the advice the run gives the system about a file's pages: their write to the
// disk started early and their cached copy let go leave the file's bytes as they are,
// for ranges inside the file and past its end alike, and a descriptor not open is
// refused.
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "system/block_file.h"
#include "system/platform.h"

namespace sequr {
namespace {

using testing::TempDir;

struct Advice {
  const char* what;
  bool (*give)(int fd, std::uint64_t offset, std::uint64_t n);
};
constexpr Advice kAdvice[] = {
    {"start_write_back", platform::start_write_back},
    {"drop_cached", platform::drop_cached},
};

TEST(CacheAdviceTest, LeavesTheBytesAsTheyAre) {
  TempDir dir;
  for (const Advice& a : kAdvice) {
    SCOPED_TRACE(a.what);
    const std::string path = dir.file(std::string(a.what) + ".x4");
    std::string bytes;
    for (std::size_t i = 0; i < 3 * kBlockSize; ++i) bytes += static_cast<char>('a' + i % 26);
    testing::write_file(path, bytes);
    const platform::Got got = platform::open_update(path);
    ASSERT_TRUE(got.ok());
    const int fd = static_cast<int>(got.n);
    // A write just made, still in the system's cache, then advice over all of it.
    ASSERT_EQ(platform::write(fd, "WRITTEN", 7).n, 7);
    bytes.replace(0, 7, "WRITTEN");
    EXPECT_TRUE(a.give(fd, 0, kBlockSize));
    EXPECT_TRUE(a.give(fd, kBlockSize, 2 * kBlockSize));
    EXPECT_TRUE(a.give(fd, 3 * kBlockSize, kBlockSize));  // past the end
    EXPECT_TRUE(platform::sync(fd));
    EXPECT_TRUE(platform::close(fd));
    EXPECT_TRUE(testing::read_file(path) == bytes);
  }
}

TEST(CacheAdviceTest, ADescriptorNotOpenIsRefused) {
  TempDir dir;
  const std::string path = dir.file("closed.x4");
  testing::write_file(path, "x\n");
  const platform::Got got = platform::open_update(path);
  ASSERT_TRUE(got.ok());
  const int fd = static_cast<int>(got.n);
  ASSERT_TRUE(platform::close(fd));
  for (const Advice& a : kAdvice) {
    SCOPED_TRACE(a.what);
    errno = 0;
    EXPECT_FALSE(a.give(fd, 0, 1));
    EXPECT_EQ(errno, EBADF);
  }
}

}  // namespace
}  // namespace sequr
