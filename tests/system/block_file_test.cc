// Tests of the block files: the block writer, the output file and its cut back after a
// failed write, the scratch file and path_of.
#include "system/block_file.h"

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

namespace sequr {
namespace {

using testing::TempDir;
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
      const std::string rec =
          std::to_string(i) + std::string(79 - std::to_string(i).size(), '.') + "\n";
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

// Written behind, a file has room on its disk set aside ahead of its writes; however the
// writing ends, the room past its end is given back.
TEST(OutFileTest, RoomSetAsideAheadIsGivenBackAtTheEnd) {
  enum class End { kClose, kFinishWriting, kAbandon };
  for (const End end : {End::kClose, End::kFinishWriting, End::kAbandon}) {
    SCOPED_TRACE(static_cast<int>(end));
    TempDir dir;
    const std::string path = dir.file("out.sqr");
    OutFile f;
    f.reserve_ring();
    ASSERT_TRUE(f.create(path));
    const std::string rec(79, 'r');
    constexpr int kRecords = 80000;  // 6.4 MB: a file large enough to have room set aside
    for (int i = 0; i < kRecords; ++i) {
      char* p = f.claim(80);
      ASSERT_NE(p, nullptr);
      std::memcpy(p, rec.data(), rec.size());
      p[79] = '\n';
    }
    ASSERT_TRUE(f.flush());  // every block written: what abandon drops is nothing
    const std::uint64_t size = kRecords * 80;
    switch (end) {
      case End::kClose: ASSERT_TRUE(f.close()); break;
      case End::kFinishWriting: ASSERT_TRUE(f.finish_writing()); break;
      case End::kAbandon: f.abandon(); break;
    }
    std::uint64_t room = 0;
    if (!testing::disk_room(path, room)) GTEST_SKIP() << "the system does not tell a file's room";
    EXPECT_LE(room, size + kBlockSize);
    f.close();
    EXPECT_EQ(testing::read_file(path), [&] {
      std::string want;
      for (int i = 0; i < kRecords; ++i) want += rec + "\n";
      return want;
    }());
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
  EXPECT_FALSE(f.failure());  // the end, not a failure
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

TEST(OutFileTest, FailedWritesReportTheirError) {
  const char* full = testing::full_device();
  if (full == nullptr) GTEST_SKIP() << "no full device here";
  OutFile f;
  ASSERT_TRUE(f.create(full));
  ASSERT_TRUE(f.append("abc", 3));  // held in the block
  EXPECT_FALSE(f.flush());
  EXPECT_EQ(f.failure().err, ENOSPC);
  EXPECT_EQ(f.failure().op, "write");
  EXPECT_EQ(f.failure().file, full);
  EXPECT_FALSE(f.close());
  EXPECT_EQ(f.failure().err, ENOSPC);

  ASSERT_TRUE(f.create(full));
  EXPECT_EQ(f.claim(kBlockSize + 1), nullptr);  // more than a block can hold
  EXPECT_EQ(f.failure().err, EINVAL);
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
