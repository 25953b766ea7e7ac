// Tests of reading a file's bytes from one offset to another as an input of its own, as
// the check mode reads the slices of a large file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "system/block_file.h"

namespace sequr {
namespace {

struct Line {
  std::uint64_t number;
  std::uint64_t offset;  // where it starts in the file
  std::string text;      // the kept columns
  int len;               // as InFile gives it: kKeep + 1 for a line longer than kept
};

std::vector<Line> lines_of(const std::string& path, std::uint64_t begin, std::uint64_t end,
                           std::uint64_t first) {
  InFile f;
  EXPECT_TRUE(f.open_range(path, begin, end, first));
  std::vector<Line> got;
  const char* cols = nullptr;
  int len = 0;
  for (std::uint64_t at = f.offset(); f.next_view(cols, len) == InFile::kLine; at = f.offset()) {
    const auto kept = static_cast<std::size_t>(std::min(len, InFile::kKeep));
    got.push_back({f.line(), at, std::string(cols, kept), len});
  }
  return got;
}

TEST(InFileRangeTest, LinesOffsetsAndNumbersOfARange) {
  testing::TempDir dir;
  const std::string path = dir.file("f.x4");
  // Lines of every ending, and a range that ends inside a line and crosses blocks.
  std::string bytes = "one\r\ntwo\rthree\n";
  const std::uint64_t long_at = bytes.size();
  bytes += std::string(200000, 'x') + "\nlast";
  testing::write_file(path, bytes);
  const std::vector<Line> whole = lines_of(path, 0, bytes.size(), 1);
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(whole[1].number, 2u);
  EXPECT_EQ(whole[1].offset, 5u);
  EXPECT_EQ(whole[2].offset, 9u);
  EXPECT_EQ(whole[3].offset, long_at);
  EXPECT_EQ(whole[4].offset, long_at + 200001);
  EXPECT_EQ(whole[4].text, "last");
  const std::vector<Line> part = lines_of(path, 5, long_at + 100, 40);
  ASSERT_EQ(part.size(), 3u);
  EXPECT_EQ(part[0].number, 40u);
  EXPECT_EQ(part[0].text, "two");
  EXPECT_EQ(part[1].text, "three");
  EXPECT_EQ(part[2].offset, long_at);
  EXPECT_EQ(part[2].number, 42u);
  EXPECT_EQ(part[2].len, InFile::kKeep + 1);  // 100 bytes of it, up to the range's end
  EXPECT_TRUE(lines_of(path, 9, 9, 1).empty());
}

}  // namespace
}  // namespace sequr
