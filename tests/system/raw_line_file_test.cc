// Tests of the raw lines of a file: line ends kept and told, lines across the edge of a
// block (a CR LF cut by it included), a last line without a line end, and a file read
// as one about to be replaced, its pages let go behind the reading.
#include "system/raw_line_file.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace sequr {
namespace {

using testing::TempDir;

// Each line of the file as its pieces give it: its bytes (line end included) and its
// line end's length.
std::vector<std::pair<std::string, std::size_t>> lines_of(const std::string& bytes,
                                                          bool drop_behind = false) {
  TempDir dir;
  const std::string path = dir.file("raw.x4");
  testing::write_file(path, bytes);
  RawLineFile f;
  EXPECT_TRUE(f.open(path));
  if (drop_behind) f.drop_behind();
  std::vector<std::pair<std::string, std::size_t>> lines;
  std::string line;
  RawLineFile::Piece p;
  BlockReader::Result r;
  while ((r = f.next(p)) == BlockReader::kLine) {
    line.append(p.data, p.size);
    if (!p.ends) continue;
    lines.emplace_back(line, p.ending);
    EXPECT_EQ(f.line(), lines.size());
    line.clear();
  }
  EXPECT_EQ(r, BlockReader::kEnd);
  EXPECT_TRUE(line.empty());
  return lines;
}

using Lines = std::vector<std::pair<std::string, std::size_t>>;

TEST(RawLineFileTest, KeepsEveryLineEnd) {
  EXPECT_EQ(lines_of("a\nb\r\nc\rd"), (Lines{{"a\n", 1}, {"b\r\n", 2}, {"c\r", 1}, {"d", 0}}));
  EXPECT_EQ(lines_of("\n\r\r\n\n"), (Lines{{"\n", 1}, {"\r", 1}, {"\r\n", 2}, {"\n", 1}}));
  EXPECT_EQ(lines_of(""), Lines{});
  EXPECT_EQ(lines_of("x\r"), (Lines{{"x\r", 1}}));
}

// The block edge falls after the CR of a CR LF, after a lone CR, and inside a long line.
TEST(RawLineFileTest, LinesAcrossTheEdgeOfABlock) {
  for (const char* end : {"\r\n", "\rz\n", "\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    const std::string first(kBlockSize - 1, 'a');  // its CR the block's last byte
    const std::string longer(3 * kBlockSize + 5, 'b');
    const std::string bytes = first + end + longer + "\r\n" + "tail";
    const Lines got = lines_of(bytes);
    std::string joined;
    for (const auto& [line, ending] : got) joined += line;
    EXPECT_EQ(joined, bytes);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].first, first + (end[1] == 'z' ? "\r" : end));
    EXPECT_EQ(got.back(), (std::pair<std::string, std::size_t>{"tail", 0}));
    EXPECT_EQ(got[got.size() - 2].second, 2u);
  }
}

// Read with its pages let go every few megabytes, a file of many of them gives every
// line as it stands, the lines across the places where the pages went included.
TEST(RawLineFileTest, DroppingWhatWasReadKeepsEveryLine) {
  std::string bytes;
  const std::string line(79, 'r');
  for (int i = 0; bytes.size() < (std::size_t{18} << 20); ++i) {
    bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  bytes += "tail";
  const Lines got = lines_of(bytes, true);
  std::string joined;
  for (const auto& [l, ending] : got) joined += l;
  EXPECT_EQ(joined.size(), bytes.size());
  EXPECT_TRUE(joined == bytes);
  EXPECT_EQ(got.size(), lines_of(bytes).size());
}

}  // namespace
}  // namespace sequr
