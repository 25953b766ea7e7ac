// Tests of the block files: lines of the input file (LF, CR LF and CR endings, lines
// longer than what is kept, lines across the edge of a block, line numbers, tabs), the
// block writer, the scratch file and path_of.
#include "system/block_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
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

namespace sequr {
namespace {

using testing::TempDir;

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
      {"line across the edge", at(edge - 30, std::string(30, 'a') + std::string(30, 'b') + "\nz"),
       {p80, std::string(30, 'a') + std::string(30, 'b'), "z"}},
      {"CR last of the block, LF first of the next", at(edge - 3, "ab\r\nz\n"), {p80, "ab", "z"}},
      {"CR at the edge, then more text", at(edge - 3, "ab\rc\n"), {p80, "ab", "c"}},
      {"CR at the edge, then an empty line", at(edge - 3, "ab\r\r\n"), {p80, "ab", ""}},
      {"LF last of the block", at(edge - 3, "ab\nz"), {p80, "ab", "z"}},
      {"LF first of the next block", at(edge - 2, "ab\nz"), {p80, "ab", "z"}},
      {"file ends with CR at the edge", at(edge - 3, "ab\r"), {p80, "ab"}},
      {"line ends at the edge without LF", at(edge - 2, "ab"), {p80, "ab"}},
      {"kept columns end in the next block", at(edge - 40, std::string(100, 'k') + "\n"),
       {p80, std::string(80, 'k')}},
      {"tab first of the next block", at(edge - 2, "a\tb\nz\n"), {p80, "a\tb", "z"}},
      {"CR-ended line across the edge", at(edge - 30, std::string(60, 'c') + "\rz\r"),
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
  errno = 0;
  EXPECT_FALSE(f.open(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(f.open(dir.path()));
  EXPECT_EQ(errno, EISDIR);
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
  errno = 0;
  EXPECT_EQ(f.next_line(cols, len), InFile::kError);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(f.next_line(cols, len), InFile::kError);  // and stays failed
}

// The system would open such a name cut at the NUL byte: a file other than the one named.
TEST_F(InFileTest, NameWithNulDesignatesNoFile) {
  testing::write_file(path, "one\n");
  const std::string with_nul = path + std::string("\0.x4", 4);
  InFile in;
  errno = 0;
  EXPECT_FALSE(in.open(with_nul));
  EXPECT_EQ(errno, EINVAL);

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
      GTEST_SKIP() << "/proc/self/mem cannot be opened: " << std::strerror(errno);
    }
    ASSERT_TRUE(testing::seek_to(f.fd(), reinterpret_cast<std::uintptr_t>(mem)));
    char cols[InFile::kKeep];
    int len = 0;
    ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
    EXPECT_EQ(len, InFile::kKeep + 1);  // longer than kept
    EXPECT_EQ(std::string(cols, InFile::kKeep), std::string(80, 'x'));
    ASSERT_EQ(f.next_line(cols, len), InFile::kLine);
    EXPECT_EQ(std::string(cols, static_cast<std::size_t>(len)), "FIRST");
    errno = 0;
    EXPECT_EQ(f.next_line(cols, len), InFile::kError) << "a line cut by a read error is no line";
    EXPECT_EQ(errno, EIO);
    f.close();
  }
  testing::release_page(mem, page);
}

// Written as the blocks fill, and behind the record path through the ring of blocks.
TEST(OutFileTest, WritesAcrossBlocksAndReplaces) {
  for (const bool behind : {false, true}) {
  SCOPED_TRACE(behind ? "written behind" : "written as the blocks fill");
  TempDir dir;
  const std::string path = dir.file("out.sqr");
  testing::write_file(path, std::string(3 * kBlockSize, 'o'));  // longer than what follows

  OutFile f;
  if (behind) f.reserve_ring();
  ASSERT_TRUE(f.create(path));
  std::string want;
  // 30000 records of 80 bytes: past two block edges, and past the first ring block's
  for (int i = 0; i < 30000; ++i) {
    char* p = f.claim(80);
    ASSERT_NE(p, nullptr);
    const std::string rec = std::to_string(i) + std::string(79 - std::to_string(i).size(), '.') + "\n";
    std::memcpy(p, rec.data(), 80);
    want += rec;
  }
  const std::string big(kBlockSize + 17, 'B');  // appended in more than one piece
  ASSERT_TRUE(f.append(big.data(), big.size()));
  want += big;
  ASSERT_TRUE(f.close());
  EXPECT_EQ(testing::read_file(path), want);
  EXPECT_TRUE(f.close());  // closing twice is harmless
  }
}

// The output is opened first and emptied only once the caller has looked at it.
TEST(OutFileTest, OpenKeepsTheFileUntilTruncated) {
  TempDir dir;
  const std::string path = dir.file("out.sqr");
  testing::write_file(path, "older output\n");
  OutFile f;
  ASSERT_TRUE(f.open(path));
  EXPECT_EQ(testing::read_file(path), "older output\n");
  ASSERT_TRUE(f.truncate());
  EXPECT_EQ(testing::read_file(path), "");
  f.abandon();
  ASSERT_TRUE(f.open(testing::null_device()));  // a device is not a file to empty
  EXPECT_TRUE(f.truncate());
  EXPECT_TRUE(f.close());
}

TEST(ScratchFileTest, CreatedFreshAndPrivate) {
  TempDir dir;
  const std::string path = dir.file("s_");
  const std::string target = dir.file("nowhere");
  // Windows makes links only for users allowed to: the test then starts without one.
  if (!testing::make_symlink(target, path)) {
    ASSERT_TRUE(testing::on_windows()) << "no link made";
  }
  ScratchFile f;
  ASSERT_TRUE(f.create(path));  // a link is removed, not followed
  EXPECT_FALSE(testing::exists(target));
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
  EXPECT_TRUE(testing::owner_only(path));  // no access for others
  ASSERT_TRUE(f.append("x", 1));
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(f.create(path));  // an existing file of the name is replaced
  ASSERT_TRUE(f.close());
  EXPECT_EQ(testing::read_file(path), "");
}

// 68-byte records do not divide a block: reads back cross the block edges.
TEST(ScratchFileTest, ReadBackThroughItsDescriptorAcrossBlocks) {
  TempDir dir;
  const std::string path = dir.file("s_");
  ScratchFile f;
  ASSERT_TRUE(f.create(path));
  constexpr std::size_t kRec = 68;
  const int count = static_cast<int>(3 * kBlockSize / kRec);
  std::string want;
  for (int i = 0; i < count; ++i) {
    std::string rec = std::to_string(i);
    rec.resize(kRec, '.');
    char* p = f.claim(kRec);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, rec.data(), kRec);
    want += rec;
  }
  ASSERT_TRUE(f.rewind());
  std::string got;
  while (const char* p = f.read(kRec)) got.append(p, kRec);
  EXPECT_EQ(errno, 0);  // the end, not a failure
  EXPECT_EQ(got, want);
  ASSERT_TRUE(f.close());  // nothing more is written once reading
  EXPECT_EQ(testing::read_file(path), want);
}

TEST(ScratchFileTest, RemoveTakesOnlyItsOwnFile) {
  TempDir dir;
  const std::string path = dir.file("s_");
  ScratchFile f;
  ASSERT_TRUE(f.create(path));
  ASSERT_TRUE(f.remove(path));
  EXPECT_FALSE(testing::exists(path));
  // Another file put at the name stays.
  ASSERT_TRUE(f.create(path));
  ASSERT_EQ(std::rename(dir.file("s_").c_str(), dir.file("moved").c_str()), 0);
  testing::write_file(path, "someone else's\n");
  ASSERT_TRUE(f.remove(path));
  EXPECT_EQ(testing::read_file(path), "someone else's\n");
  EXPECT_TRUE(f.remove(path));  // closed: nothing to do
}

TEST(OutFileTest, FailedWritesReportErrno) {
  const char* full = testing::full_device();
  if (full == nullptr) GTEST_SKIP() << "no full device here";
  OutFile f;
  ASSERT_TRUE(f.create(full));
  ASSERT_TRUE(f.append("abc", 3));  // held in the block
  errno = 0;
  EXPECT_FALSE(f.flush());
  EXPECT_EQ(errno, ENOSPC);
  errno = 0;
  EXPECT_FALSE(f.close());
  EXPECT_EQ(errno, ENOSPC);

  ASSERT_TRUE(f.create(full));
  errno = 0;
  EXPECT_EQ(f.claim(kBlockSize + 1), nullptr);  // more than a block can hold
  EXPECT_EQ(errno, EINVAL);
  f.abandon();
}

// An environment variable set for the life of the object, restored afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    testing::set_env(name, value);
  }
  ~ScopedEnv() { testing::set_env(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PathOfTest, BlanksAndHome) {
  // "~" and a backslash start from the home directory on Windows only, and USERPROFILE
  // there for a missing HOME; elsewhere both are names like any other.
  const bool win = testing::on_windows();
  struct Case {
    const char* home;     // nullptr: HOME unset
    const char* profile;  // nullptr: USERPROFILE unset
    std::string_view name;
    std::string want;
  };
  const Case kCases[] = {
      {"/h", nullptr, "a.x4      ", "a.x4"},
      {"/h", nullptr, "  a b  ", "  a b"},
      {"/h", nullptr, "", ""},
      {"/h", nullptr, "     ", ""},
      {"/h", nullptr, "~/data/a.x4  ", "/h/data/a.x4"},
      {"/h", nullptr, "~/", "/h/"},
      {"/h", nullptr, "~user/a.x4", "~user/a.x4"},
      {"/h", nullptr, " ~/a", " ~/a"},
      {"/h", nullptr, "x/~/a", "x/~/a"},
      {"", nullptr, "~/a.x4", "~/a.x4"},
      {nullptr, nullptr, "~/a.x4", "~/a.x4"},
      {"/h", "/p", "~/a.x4", "/h/a.x4"},
      {nullptr, "/p", "~/a.x4", win ? "/p/a.x4" : "~/a.x4"},
      {"/h", nullptr, "~\\a.x4", win ? "/h\\a.x4" : "~\\a.x4"},
      {nullptr, "C:\\p", "~\\a.x4", win ? "C:\\p\\a.x4" : "~\\a.x4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " HOME=" + (c.home ? c.home : "(unset)") +
                 " USERPROFILE=" + (c.profile ? c.profile : "(unset)"));
    ScopedEnv home("HOME", c.home);
    ScopedEnv profile("USERPROFILE", c.profile);
    EXPECT_EQ(path_of(c.name), c.want);
  }
}

}  // namespace
}  // namespace sequr
