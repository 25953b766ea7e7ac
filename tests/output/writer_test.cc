// Tests of put1: the identification fields of the 80-column output line, asterisks for
// values too wide, and a failing write that ends the run.
#include "output/writer.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "records/fields.h"
#include "records/run_end.h"
#include "support/run.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "system/block_file.h"

namespace sequr {
namespace {

using testing::TempDir;

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(st.output.create(out_path)); }

  // put1 with a text of a repeated character, so every column is checked.
  void put(char fill, const char* entry, std::int32_t subentry, std::int32_t sequence, char flag) {
    char text[kTextCols];
    std::memset(text, fill, sizeof text);
    put1(st, text, entry, subentry, sequence, flag);
  }

  std::string written() {
    EXPECT_TRUE(st.output.close());
    return testing::read_file(out_path);
  }

  TempDir dir;
  std::string out_path = dir.file("a.sqr");
  std::istringstream in;
  std::ostringstream out, err;
  RunState st{in, out, err};
};

TEST_F(WriterTest, IdentificationFields) {
  struct Case {
    std::int32_t subentry, sequence;
    std::string_view cols72_79;
  };
  const Case kCases[] = {
      {1, 1, "  1    1"},
      {0, 0, "  0    0"},
      {999, 99999, "99999999"},
      {12, 345, " 12  345"},
      {1000, 100000, "********"},
      {-5, -9999, " -5-9999"},
      {-99, -10000, "-99*****"},
      {-100, 2147483647, "********"},
      {-2147483647 - 1, -2147483647 - 1, "********"},
  };
  for (const Case& c : kCases) put('X', "12345", c.subentry, c.sequence, 'F');
  std::string file = written();
  ASSERT_EQ(file.size(), std::size(kCases) * 81);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(::testing::Message() << kCases[i].subentry << " " << kCases[i].sequence);
    std::string_view line = std::string_view(file).substr(i * 81, 81);
    EXPECT_EQ(line.substr(0, 66), std::string(66, 'X'));
    EXPECT_EQ(line.substr(66, 5), "12345");
    EXPECT_EQ(line.substr(71, 8), kCases[i].cols72_79);
    EXPECT_EQ(line.substr(79), "F\n");
  }
}

TEST_F(WriterTest, TrailingBlanksAndBlankFlagKeepEightyColumns) {
  put(' ', "     ", 0, 0, ' ');
  char text[kTextCols];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, "ENTRY", 5);
  put1(st, text, "Z9999", 999, 99999, ' ');
  EXPECT_EQ(written(), std::string(71, ' ') + "  0    0 \n" + "ENTRY" + std::string(61, ' ') +
                           "Z9999" + "99999999 \n");
}

TEST_F(WriterTest, WriteToFullDeviceEndsRun) {
  // An output name that is a link to the full device: the block flush fails.
  const char* full = testing::full_device();
  if (full == nullptr) GTEST_SKIP() << "no full device here";
  std::string link = dir.file("full.sqr");
  ASSERT_TRUE(testing::make_symlink(full, link));
  ASSERT_TRUE(st.output.create(link));
  // One block holds about 13,000 lines; the flush of the first one fails.
  const int status = testing::status_of([&] {
    for (int i = 0; i < 100000; ++i) put('A', "10000", 1, i, ' ');
  });
  EXPECT_EQ(status, kSystemError);
  EXPECT_EQ(err.str(), "sequr: " + link + ": write: " + std::strerror(ENOSPC) + "\n");
}

TEST_F(WriterTest, LinesBeforeFailedWriteStayInFile) {
  // With the ring the first block is written as it fills and the rest behind: the write
  // that fails is then one of the ring's, told at a later record or at the close.
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "written behind" : "written as the blocks fill");
    err.str("");
    ASSERT_TRUE(st.output.create(out_path));
    if (behind) st.output.reserve_ring();
    const std::size_t limit = kBlockSize + (behind ? kRingBlockSize : 0) + 1000;
    int status = -1;
    int lines = 0;
    {
      testing::FileSizeLimit guard(limit);
      if (!guard.active()) GTEST_SKIP() << "no file-size limit of a process here";
      status = testing::status_of([&] {
        for (; lines < 100000; ++lines) {
          put(static_cast<char>('A' + lines % 26), "10000", 1, lines, '*');
        }
        if (!st.output.close()) fail(st, st.output.failure());
      });
      st.output.abandon();
    }
    EXPECT_EQ(status, kSystemError);
    EXPECT_EQ(err.str(), "sequr: " + out_path + ": write: " + std::strerror(EFBIG) + "\n");
    // The first block went out whole; the file stops at the last whole record below the
    // limit, every line in order.
    std::string file = testing::read_file(out_path);
    ASSERT_EQ(file.size(), limit - limit % 81);
    EXPECT_GT(lines, static_cast<int>(limit / 81));
    for (std::size_t i = 0; i < limit / 81; ++i) {
      SCOPED_TRACE(i);
      char expect[5];
      put_int(expect, 5, static_cast<std::int64_t>(i));
      ASSERT_EQ(file[i * 81], static_cast<char>('A' + i % 26));
      ASSERT_EQ(std::string_view(file).substr(i * 81 + 74, 7), std::string(expect, 5) + "*\n");
    }
  }
}

}  // namespace
}  // namespace sequr
