// Tests of the input file's lines: LF, CR LF and CR endings, lines longer than what is
// kept, lines across the edge of a block, line numbers, tabs, failed opens and reads, and
// a stop inside a line that never ends.
#include "system/in_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/system.h"
#include "support/temp_dir.h"
#include "system/interrupt.h"
#include "system/platform.h"

namespace sequr {
namespace {

using testing::TempDir;

// The input file of a run: lines of 80 kept columns.
using InFile = LineFile<80>;

// What one line read gives: the kept columns, the line number, whether the line is
// longer than kept and whether it holds a tab.
struct Got {
  std::string kept;
  std::uint64_t line;
  bool longer;
  bool tab = false;
  bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << g.line << ":'" << g.kept << "'" << (g.longer ? " (longer)" : "")
            << (g.tab ? " (tab)" : "");
}

class InFileTest : public ::testing::Test {
 protected:
  // Every line of a file holding bytes; with ahead, read ahead through the ring.
  std::vector<Got> read_all(std::string_view bytes, bool ahead = false) {
    testing::write_file(path, bytes);
    std::vector<Got> got;
    InFile f;
    if (ahead) f.reserve_ring();
    EXPECT_TRUE(f.open(path));
    char cols[InFile::kKeep];
    int len = -1;
    InFile::Result r;
    while ((r = f.next_line(cols, len)) == InFile::kLine) {
      EXPECT_GE(len, 0);
      EXPECT_LE(len, InFile::kKeep + 1);
      const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(len), InFile::kKeep);
      EXPECT_EQ(std::string(cols + kept, InFile::kKeep - kept),
                std::string(InFile::kKeep - kept, ' '));
      got.push_back({std::string(cols, kept), f.line(), len > InFile::kKeep, f.line_has_tab()});
    }
    EXPECT_EQ(r, InFile::kEnd);
    EXPECT_EQ(f.next_line(cols, len), InFile::kEnd);  // the end stays the end
    EXPECT_EQ(f.line(), got.size());
    return got;
  }

  // The kept columns of every line.
  std::vector<std::string> lines_of(std::string_view bytes, bool ahead = false) {
    std::vector<std::string> lines;
    for (const Got& g : read_all(bytes, ahead)) lines.push_back(g.kept);
    return lines;
  }

  TempDir dir;
  std::string path = dir.file("in.x4");
};

using Lines = std::vector<std::string>;

TEST_F(InFileTest, LinesAndTheirEndings) {
  const std::string x80(80, 'x'), x79(79, 'x');
  struct Case {
    std::string name;
    std::string bytes;
    Lines want;
  };
  const Case kCases[] = {
      {"empty file", "", {}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"empty lines", "\n\n", {"", ""}},
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"CR at the end of the file", "ab\r\ncd\r", {"ab", "cd"}},
      {"lone CR", "\r", {""}},
      {"CR inside a line ends it", "a\rb\n", {"a", "b"}},
      {"CR CR LF", "\r\r\n", {"", ""}},
      {"LF CR", "a\n\rb\n", {"a", "", "b"}},
      {"CR endings only", "ab\rcd\r\ref", {"ab", "cd", "", "ef"}},
      {"mixed endings", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"80 columns and CR LF", x80 + "\r\n", {x80}},
      {"79 columns and CR LF", x79 + "\r\n", {x79}},
      {"81st column CR at the end", x80 + "\r", {x80}},
      {"CR in column 80: no flag is a CR", x79 + "\rz\n", {x79, "z"}},
      {"CR in column 81, more after it", x80 + "\rz\n", {x80, "z"}},
      {"100 columns", std::string(100, 'y') + "\nz\n", {std::string(80, 'y'), "z"}},
      {"NUL and high bytes", std::string("\0\x80\xff\n", 4), {std::string("\0\x80\xff", 3)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.bytes), c.want);
  }
}

// A line longer than kept (len kKeep + 1) counts without its ending.
TEST_F(InFileTest, LongerThanKept) {
  const std::string x80(80, 'x'), x81(81, 'x');
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<bool> longer;
  };
  const Case kCases[] = {
      {"80 and 81 columns", x80 + "\n" + x81 + "\n", {false, true}},
      {"80 columns and CR LF", x80 + "\r\n", {false}},
      {"81 columns and CR LF", x81 + "\r\n", {true}},
      {"80 columns, CR, more", x80 + "\rzz\n", {false, false}},
      {"81 columns at the end of the file", x81, {true}},
      {"80 columns and a CR at the end of the file", x80 + "\r", {false}},
      {"tabs are one column each", std::string(80, '\t') + "\n", {false}},
      {"long line then a short one", std::string(300, 'L') + "\ns\n", {true, false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> longer;
    for (const Got& g : read_all(c.bytes)) longer.push_back(g.longer);
    EXPECT_EQ(longer, c.longer);
  }
}

// Lines placed so that they meet the edge of the first block in each way.
TEST_F(InFileTest, LinesAcrossTheBlockEdge) {
  // A first line of n bytes and its LF puts the second line at offset n + 1.
  auto at = [](std::size_t offset, std::string_view rest) {
    std::string b(offset - 1, 'p');
    b += '\n';
    b += rest;
    return b;
  };
  const std::string p80(80, 'p');
  struct Case {
    std::string name;
    std::string bytes;
    Lines want;
  };
  // The edge of the reader's own block, and of the read-ahead ring's, where a regular
  // file is read ahead.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read as it comes");
    const std::size_t edge = ahead ? kRingBlockSize : kBlockSize;
    const Case kCases[] = {
        {"line across the edge",
         at(edge - 30, std::string(30, 'a') + std::string(30, 'b') + "\nz"),
         {p80, std::string(30, 'a') + std::string(30, 'b'), "z"}},
        {"CR last of the block, LF first of the next", at(edge - 3, "ab\r\nz\n"), {p80, "ab", "z"}},
        {"CR at the edge, then more text", at(edge - 3, "ab\rc\n"), {p80, "ab", "c"}},
        {"CR at the edge, then an empty line", at(edge - 3, "ab\r\r\n"), {p80, "ab", ""}},
        {"LF last of the block", at(edge - 3, "ab\nz"), {p80, "ab", "z"}},
        {"LF first of the next block", at(edge - 2, "ab\nz"), {p80, "ab", "z"}},
        {"file ends with CR at the edge", at(edge - 3, "ab\r"), {p80, "ab"}},
        {"line ends at the edge without LF", at(edge - 2, "ab"), {p80, "ab"}},
        {"kept columns end in the next block",
         at(edge - 40, std::string(100, 'k') + "\n"),
         {p80, std::string(80, 'k')}},
        {"tab first of the next block", at(edge - 2, "a\tb\nz\n"), {p80, "a\tb", "z"}},
        {"CR-ended line across the edge",
         at(edge - 30, std::string(60, 'c') + "\rz\r"),
         {p80, std::string(60, 'c'), "z"}},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(lines_of(c.bytes, ahead), c.want);
    }
  }
}

// The rule written out byte by byte, to hold the block reader's fast and slow paths
// against: what each line gives, its number, whether it is longer than kept and
// whether it holds a tab.
std::vector<Got> reference(std::string_view b) {
  std::vector<Got> got;
  std::size_t i = 0;
  while (i < b.size()) {
    std::size_t j = i;
    while (j < b.size() && b[j] != '\n' && b[j] != '\r') ++j;
    std::size_t next = j + 1;
    if (j < b.size() && b[j] == '\r' && j + 1 < b.size() && b[j + 1] == '\n') next = j + 2;
    const std::size_t length = j - i;
    const std::size_t kept = std::min<std::size_t>(length, InFile::kKeep);
    const bool tab = b.substr(i, length).find('\t') != std::string_view::npos;
    got.push_back({std::string(b.substr(i, kept)), got.size() + 1, length > InFile::kKeep, tab});
    i = next;
  }
  return got;
}

// Files of several blocks whose lines have every length around the kept columns, end
// in each way and now and then hold a tab, also past column 80: the reader gives what
// the rule gives, line for line.
TEST_F(InFileTest, MixedEndingsOverManyBlocks) {
  std::mt19937 gen(12);  // a fixed seed: the same files every run
  const char* const kEndings[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\r"};
  // Files 4 and 5 are read ahead through the ring, over several of its blocks.
  for (int file = 0; file < 6; ++file) {
    SCOPED_TRACE(file);
    const bool ahead = file >= 4;
    std::string bytes;
    while (bytes.size() < 3 * (ahead ? kRingBlockSize : kBlockSize)) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 4)(gen) == 0
                                ? std::uniform_int_distribution<std::size_t>(0, 300)(gen)
                                : std::uniform_int_distribution<std::size_t>(76, 84)(gen);
      for (std::size_t k = 0; k < n; ++k) {
        const bool tab = std::uniform_int_distribution<int>(0, 199)(gen) == 0;
        bytes += tab ? '\t' : static_cast<char>('a' + (bytes.size() % 26));
      }
      // File 0 and file 4 have LF endings only, file 1 CR only, the others every kind.
      const std::size_t e = file == 0 || file == 4 ? 0
                            : file == 1            ? 2
                                        : std::uniform_int_distribution<std::size_t>(0, 4)(gen);
      bytes += kEndings[e];
    }
    const std::vector<Got> got = read_all(bytes, ahead);
    const std::vector<Got> want = reference(bytes);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
  }
}

TEST_F(InFileTest, LineLongerThanSeveralBlocks) {
  std::string bytes(3 * kBlockSize + 5, 'L');
  bytes[0] = 'F';
  bytes += "\r\nnext\r\n";
  EXPECT_EQ(read_all(bytes),
            (std::vector<Got>{{"F" + std::string(79, 'L'), 1, true}, {"next", 2, false}}));
}

TEST_F(InFileTest, OpenFailuresAndReadError) {
  InFile f;
  EXPECT_FALSE(f.open(dir.file("missing")));
  EXPECT_EQ(f.failure().err, ENOENT);
  EXPECT_EQ(f.failure().op, "open");
  EXPECT_EQ(f.failure().file, dir.file("missing"));
  EXPECT_FALSE(f.open(dir.path()));
  EXPECT_EQ(f.failure().err, EISDIR);
  EXPECT_FALSE(f.is_open());

  testing::write_file(path, "one\ntwo\n");
  ASSERT_TRUE(f.open(path));
  char cols[InFile::kKeep];
  int len = 0;
  ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
  ASSERT_TRUE(f.open(path));  // opened again: from the start
  ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
  EXPECT_EQ(std::string(cols, static_cast<std::size_t>(len)), "one");
  EXPECT_EQ(f.line(), 1u);

  // The descriptor replaced by a directory's: the next block cannot be read.
  ASSERT_TRUE(f.open(path));
  if (!testing::replace_with_directory(f.fd(), dir.path())) {
    GTEST_SKIP() << "a directory cannot be read through a descriptor here";
  }
  EXPECT_EQ(f.next_line(cols, len), InFile::kError);
  EXPECT_EQ(f.failure().err, EISDIR);
  EXPECT_EQ(f.failure().op, "read");
  EXPECT_EQ(f.next_line(cols, len), InFile::kError);  // and stays failed
}

// A file opened by its own name in a folder held open reads and fails as one opened by
// its path, its failures naming the path; what is no folder is not held.
TEST_F(InFileTest, OpensAFileByItsNameInAFolderHeldOpen) {
  const std::string sub = dir.file("sub");
  std::filesystem::create_directory(sub);
  std::filesystem::create_directory(sub + "/deeper");
  testing::write_file(sub + "/a.x4", "one\ntwo\n");
  const int folder = platform::open_folder(sub);
  if (folder < 0) GTEST_SKIP() << "files are opened by their paths here";
  EXPECT_EQ(platform::open_folder(sub + "/a.x4"), -1);
  EXPECT_EQ(platform::open_folder(sub + "/none"), -1);
  struct Row {
    const char* name;
    int err;  // 0: opened, its first line "one"
  };
  for (const Row& row : {Row{"a.x4", 0}, Row{"none.x4", ENOENT}, Row{"deeper", EISDIR}}) {
    SCOPED_TRACE(row.name);
    const std::string path_of = sub + "/" + row.name;
    InFile f;
    EXPECT_EQ(f.open(path_of, folder, sub.size() + 1), row.err == 0);
    EXPECT_EQ(f.failure().err, row.err);
    if (row.err != 0) {
      EXPECT_EQ(f.failure().op, "open");
      EXPECT_EQ(f.failure().file, path_of);
      continue;
    }
    char cols[InFile::kKeep];
    int len = 0;
    ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
    EXPECT_EQ(std::string(cols, static_cast<std::size_t>(len)), "one");
  }
  const platform::Got got = platform::open_read_in(folder, "none.x4");
  EXPECT_EQ(got.err, ENOENT);
  platform::close(folder);
}

// The system would open such a name cut at the NUL byte: a file other than the one named.
TEST_F(InFileTest, NameWithNulDesignatesNoFile) {
  testing::write_file(path, "one\n");
  const std::string with_nul = path + std::string("\0.x4", 4);
  InFile in;
  EXPECT_FALSE(in.open(with_nul));
  EXPECT_EQ(in.failure().err, EINVAL);

  OutFile out;
  EXPECT_FALSE(out.create(with_nul));
  ScratchFile scratch;
  EXPECT_FALSE(scratch.create(with_nul));
  EXPECT_EQ(testing::read_file(path), "one\n");  // not truncated or removed through the cut name
}

TEST_F(InFileTest, ClosedFileHasNoLine) {
  testing::write_file(path, "one\ntwo\n");
  InFile f;
  ASSERT_TRUE(f.open(path));
  char cols[InFile::kKeep];
  int len = 0;
  ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
  f.close();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.next_line(cols, len), InFile::kEnd) << "a line came from the block of a closed file";
}

// /proc/self/mem reads this process's memory at the file offset, and a read of an
// unmapped address fails with EIO: a real read error in the middle of a file.
TEST_F(InFileTest, ReadErrorInsideALine) {
  // Two pages, the second unmapped again: the first block read ends with the first page,
  // and the next one fails inside the line that runs to that page's end.
  std::size_t page = 0;
  char* mem = testing::page_before_hole(page);
  if (mem == nullptr) GTEST_SKIP() << "no memory that reads as a file here";
  std::memset(mem, 'x', page);
  const std::string_view tail = "\nFIRST\nCUT OFF";
  std::memcpy(mem + page - tail.size(), tail.data(), tail.size());

  // Read as it comes and read ahead: the ring's thread meets the error as the reader would.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read as it comes");
    InFile f;
    if (ahead) f.reserve_ring();
    if (!f.open("/proc/self/mem")) {
      testing::release_page(mem, page);
      GTEST_SKIP() << "/proc/self/mem cannot be opened: " << std::strerror(f.failure().err);
    }
    ASSERT_TRUE(testing::seek_to(f.fd(), reinterpret_cast<std::uintptr_t>(mem)));
    char cols[InFile::kKeep];
    int len = 0;
    ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
    EXPECT_EQ(len, InFile::kKeep + 1);  // longer than kept
    EXPECT_EQ(std::string(cols, InFile::kKeep), std::string(80, 'x'));
    ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
    EXPECT_EQ(std::string(cols, static_cast<std::size_t>(len)), "FIRST");
    EXPECT_EQ(f.next_line(cols, len), InFile::kError) << "a line cut by a read error is no line";
    EXPECT_EQ(f.failure().err, EIO);
    f.close();
  }
  testing::release_page(mem, page);
}

// A range of a file read as an input of its own, as the check mode reads the slices of
// a large file.
struct RangeLine {
  std::uint64_t number;
  std::uint64_t offset;  // where it starts in the file
  std::string text;      // the kept columns
  int len;               // as InFile gives it: kKeep + 1 for a line longer than kept
};

std::vector<RangeLine> lines_of(const std::string& path, std::uint64_t begin, std::uint64_t end,
                                std::uint64_t first) {
  InFile f;
  EXPECT_TRUE(f.open_range(path, begin, end, first));
  std::vector<RangeLine> got;
  const char* cols = nullptr;
  int len = 0;
  for (std::uint64_t at = f.offset(); f.next_view(cols, len) == InFile::kLine; at = f.offset()) {
    const auto kept = static_cast<std::size_t>(std::min(len, InFile::kKeep));
    got.push_back({f.line(), at, std::string(cols, kept), len});
  }
  return got;
}

TEST(InFileRangeTest, LinesOffsetsAndNumbersOfARange) {
  TempDir dir;
  const std::string path = dir.file("f.x4");
  // Lines of every ending, and a range that ends inside a line and crosses blocks.
  std::string bytes = "one\r\ntwo\rthree\n";
  const std::uint64_t long_at = bytes.size();
  bytes += std::string(200000, 'x') + "\nlast";
  testing::write_file(path, bytes);
  const std::vector<RangeLine> whole = lines_of(path, 0, bytes.size(), 1);
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(whole[1].number, 2u);
  EXPECT_EQ(whole[1].offset, 5u);
  EXPECT_EQ(whole[2].offset, 9u);
  EXPECT_EQ(whole[3].offset, long_at);
  EXPECT_EQ(whole[4].offset, long_at + 200001);
  EXPECT_EQ(whole[4].text, "last");
  const std::vector<RangeLine> part = lines_of(path, 5, long_at + 100, 40);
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
