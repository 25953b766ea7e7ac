// Tests of replacing a file whole: the new content renamed over the old file with its
// mode (and owner) kept, through a link, and refused or failing with the old file left
// as it was and the new file removed: a hard link, a FIFO, a lock of another run, a
// folder the run may not write, a file changed meanwhile, a stop, a full disk.
#include "system/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/system.h"
#include "support/temp_dir.h"
#include "system/in_file.h"
#include "system/interrupt.h"

namespace sequr {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The names in a folder, to see that no new file is left behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool write_all(Replacement& r, const std::string& bytes) {
  return r.out().append(bytes.data(), bytes.size());
}

// Two files written, then committed together; the mode and the name are kept.
TEST(ReplacementTest, ReplacesPlainFilesKeepingModeAndName) {
  TempDir dir;
  const std::string a = dir.file("a.x4");
  const std::string b = dir.file("b.x4");
  testing::write_file(a, "old a\n");
  testing::write_file(b, "old b\n");
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  if (!testing::on_windows()) fs::permissions(a, mode);
  const bool chown = testing::is_superuser() && !testing::on_windows() &&
                     std::system(("chown 65534:65534 '" + a + "'").c_str()) == 0;
  platform::FileFacts before;
  ASSERT_TRUE(platform::facts_of(a, before));

  Replacement ra;
  Replacement rb;
  ASSERT_TRUE(ra.begin(a)) << ra.failure().op << " " << ra.failure().err;
  ASSERT_TRUE(rb.begin(b));
  EXPECT_EQ(ra.target(), a);
  ASSERT_TRUE(write_all(ra, std::string(3 * kBlockSize, 'A') + "\n"));
  ASSERT_TRUE(write_all(rb, "new b\r\n"));
  EXPECT_EQ(testing::read_file(a), "old a\n");  // nothing changes before the commit
  ASSERT_TRUE(ra.commit());
  ASSERT_TRUE(rb.commit());

  EXPECT_EQ(testing::read_file(a), std::string(3 * kBlockSize, 'A') + "\n");
  EXPECT_EQ(testing::read_file(b), "new b\r\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.x4", "b.x4"}));
  platform::FileFacts after;
  ASSERT_TRUE(platform::facts_of(a, after));
  EXPECT_NE(after.id, before.id);  // a new file, not the old one rewritten
  if (!testing::on_windows()) {
    EXPECT_EQ(fs::status(a).permissions(), mode);
  }
  if (chown) {
    EXPECT_EQ(after.owner, 65534u);
    EXPECT_EQ(after.group, 65534u);
  }
}

TEST(ReplacementTest, ThroughALinkTheTargetIsReplaced) {
  TempDir dir;
  fs::create_directory(dir.file("data"));
  const std::string file = dir.file("data/e.x4");
  const std::string link = dir.file("e.x4");
  testing::write_file(file, "old\n");
  if (!testing::make_symlink("data/e.x4", link)) GTEST_SKIP() << "no symbolic link made here";
  Replacement r;
  ASSERT_TRUE(r.begin(link));
  EXPECT_EQ(r.target(), dir.file("data/e.x4"));
  ASSERT_TRUE(write_all(r, "new\n"));
  ASSERT_TRUE(r.commit());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(file), "new\n");
  EXPECT_EQ(names_in(dir.file("data")), std::vector<std::string>{"e.x4"});
}

// What is refused at begin leaves the file as it was and no new file.
TEST(ReplacementTest, RefusesFilesItMustNotReplace) {
  TempDir dir;
  const std::string file = dir.file("f.x4");
  testing::write_file(file, "old\n");
  struct Refusal {
    const char* what;
    std::string path;
    std::string_view op;
    std::string_view words;
  };
  std::vector<Refusal> cases;
  std::error_code ec;
  fs::create_hard_link(file, dir.file("g.x4"), ec);
  if (!ec) cases.push_back({"a hard link", file, "open", "the file has more than one hard link"});
  if (testing::make_fifo(dir.file("fifo.x4"))) {
    cases.push_back({"a FIFO", dir.file("fifo.x4"), "open", "not a regular file"});
  }
  // Another run writing the file: the rewrite mode's lock on its output.
  const std::string locked = dir.file("locked.x4");
  testing::write_file(locked, "old\n");
  OutFile other;
  ASSERT_TRUE(other.open(locked));
  ASSERT_EQ(platform::lock_exclusive(other.fd()), platform::Lock::kTaken);
  cases.push_back(
      {"a file another run writes", locked, "lock", "another run is writing this file"});
  const std::vector<std::string> names = names_in(dir.path());
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement r;
    EXPECT_FALSE(r.begin(c.path));
    EXPECT_EQ(r.failure().err, kRefused);
    EXPECT_EQ(r.failure().op, c.op);
    EXPECT_EQ(r.failure().file, c.path);
    EXPECT_EQ(r.refusal(), c.words);
    EXPECT_EQ(names_in(dir.path()), names);
  }
  EXPECT_EQ(testing::read_file(file), "old\n");
  EXPECT_EQ(testing::read_file(locked), "old\n");
  EXPECT_FALSE(Replacement().begin(dir.path()));  // a folder is no file to replace
}

// The lock holds while the file is read through descriptors of its own, opened and
// closed meanwhile (as the check reads it), and keeps none of them from reading.
TEST(ReplacementTest, TheLockOutlastsReadsOfTheFile) {
  TempDir dir;
  const std::string file = dir.file("f.x4");
  testing::write_file(file, "line 1\nline 2\n");
  Replacement r;
  ASSERT_TRUE(r.begin(file));
  for (int i = 0; i < 2; ++i) {
    LineFile<80> in;
    ASSERT_TRUE(in.open(file));
    char cols[80];
    int len = 0;
    EXPECT_EQ(in.next_line(cols, len), BlockReader::kLine);
    EXPECT_EQ(std::string(cols, 6), "line 1");
    in.close();
  }
  OutFile rewrite;
  ASSERT_TRUE(rewrite.open(file));
  EXPECT_EQ(platform::lock_exclusive(rewrite.fd()), platform::Lock::kHeld);
  Replacement second;
  EXPECT_FALSE(second.begin(file));
  EXPECT_EQ(second.refusal(), "another run is writing this file");
}

// The old file changed (or another put at its name) after begin, or a stop requested:
// commit refuses, the old file stays as it then is, the new file goes.
TEST(ReplacementTest, CommitRefusesAChangedFileAndAStop) {
  struct Case {
    const char* what;
    // False where the system does not let it happen.
    bool (*meanwhile)(const std::string& file, const std::string& dir);
    int err;
  };
  const Case cases[] = {
      {"appended to",
       [](const std::string& f, const std::string&) {
         testing::write_file(f, "old\nmore\n");
         return true;
       },
       kRefused},
      {"another file put at the name",
       [](const std::string& f, const std::string& d) {
         // Windows renames nothing over a file held open, as the old one is.
         testing::write_file(d + "/other", "old\n");
         std::error_code ec;
         fs::rename(d + "/other", f, ec);
         if (ec) fs::remove(d + "/other");
         return !ec;
       },
       kRefused},
      {"a stop",
       [](const std::string&, const std::string&) {
         stop_signal = 15;
         return true;
       },
       platform::kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.file("f.x4");
    testing::write_file(file, "old\n");
    Replacement r;
    ASSERT_TRUE(r.begin(file));
    ASSERT_TRUE(write_all(r, "new\n"));
    if (!c.meanwhile(file, dir.path())) continue;
    const std::string now = testing::read_file(file);
    EXPECT_FALSE(r.commit());
    stop_signal = 0;
    EXPECT_EQ(r.failure().err, c.err);
    EXPECT_EQ(r.failure().op, "replace");
    if (c.err == kRefused) {
      EXPECT_EQ(r.refusal(), "the file changed while it was checked");
    }
    EXPECT_EQ(testing::read_file(file), now);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.x4"});
  }
}

// A folder the run may not write: the new file cannot be made there. As root the test
// runs itself again as an unprivileged user.
TEST(ReplacementTest, AFolderItMayNotWrite) {
  if (testing::on_windows()) GTEST_SKIP() << "no folder permissions to take here";
  if (const char* path = std::getenv("SEQUR_TEST_UNWRITABLE")) {
    Replacement r;
    EXPECT_FALSE(r.begin(path));
    EXPECT_EQ(r.failure().op, "create");
    EXPECT_EQ(r.failure().err, EACCES);
    return;
  }
  TempDir dir;
  const std::string folder = dir.file("ro");
  fs::create_directory(folder);
  const std::string file = folder + "/f.x4";
  testing::write_file(file, "old\n");
  fs::permissions(file, fs::perms::all);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  if (!testing::is_superuser()) {
    Replacement r;
    EXPECT_FALSE(r.begin(file));
    EXPECT_EQ(r.failure().op, "create");
    EXPECT_EQ(r.failure().err, EACCES);
  } else {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string log = dir.file("child.log");
    testing::write_file(log, "");
    fs::permissions(log, fs::perms::all);
    const std::string command = "SEQUR_TEST_UNWRITABLE='" + file +
                                "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                                "' --gtest_filter=ReplacementTest.AFolderItMayNotWrite >'" + log +
                                "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << testing::read_file(log);
    EXPECT_NE(testing::read_file(log).find("[  PASSED  ] 1 test."), std::string::npos);
  }
  EXPECT_EQ(testing::read_file(file), "old\n");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"f.x4"});
}

// A full disk: a small file system of its own, mounted where the process may (root).
TEST(ReplacementTest, AFullDiskLeavesTheOldFile) {
  if (testing::on_windows() || !testing::is_superuser()) GTEST_SKIP() << "no file system to mount";
  TempDir dir;
  const std::string mount = dir.file("small");
  fs::create_directory(mount);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs mounted";
  }
  const std::string file = mount + "/f.x4";
  testing::write_file(file, "old\n");
  {
    Replacement r;
    ASSERT_TRUE(r.begin(file));
    const std::string big(256 << 10, 'x');
    // The write fails as the blocks go out, or at the commit's last flush.
    const bool written = write_all(r, big);
    EXPECT_FALSE(written && r.commit());
    const Failure& failure = written ? r.failure() : r.out().failure();
    EXPECT_EQ(failure.op, "write");
    EXPECT_EQ(failure.err, ENOSPC);
    EXPECT_EQ(failure.file, file);
    r.abandon();
    EXPECT_EQ(testing::read_file(file), "old\n");
    EXPECT_EQ(names_in(mount), std::vector<std::string>{"f.x4"});
  }
  EXPECT_EQ(std::system(("umount '" + mount + "'").c_str()), 0);
}

}  // namespace
}  // namespace sequr
