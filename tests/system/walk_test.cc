// Tests of the check mode's walk over files and directories, and of the worker pool's
// order.
#include "system/walk.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "system/platform.h"
#include "system/workers.h"

namespace sequr {
namespace {

using testing::TempDir;
using testing::write_file;

std::vector<std::string> walked(std::vector<std::string> paths, std::string* failure = nullptr) {
  Walk walk(std::move(paths));
  std::vector<std::string> names;
  Walk::Item item;
  while (walk.next(item)) {
    if (item.failed && failure != nullptr) *failure = item.name + ": " + item.op;
    if (!item.failed) names.push_back(item.name);
  }
  return names;
}

TEST(WalkTest, ByteOrderFilesBeforeSubdirectories) {
  TempDir dir;
  const std::string t = dir.file("t");
  for (const char* rel : {"b.x4", "a.x4", "C.x4", "10.x4", "sub/c.x4", "a_dir/d.x4",
                          "a_dir/deep/e.x4", "z.txt", "x4", ".x4", "sub/no.X4"}) {
    std::filesystem::create_directories(std::filesystem::path(t + "/" + rel).parent_path());
    write_file(t + "/" + rel, "");
  }
  std::filesystem::create_directory(t + "/empty");
  std::filesystem::create_directory(t + "/dir.x4");  // a directory, walked, not a file
  write_file(t + "/dir.x4/f.x4", "");
  const std::vector<std::string> want = {
      t + "/10.x4",           t + "/C.x4",        t + "/a.x4",     t + "/b.x4",  t + "/a_dir/d.x4",
      t + "/a_dir/deep/e.x4", t + "/dir.x4/f.x4", t + "/sub/c.x4", t + "/z.txt", t + "/sub/c.x4"};
  EXPECT_EQ(walked({t, t + "/z.txt", t + "/sub/"}), want);
}

TEST(WalkTest, LinksToDirectoriesAreNotFollowed) {
  TempDir dir;
  const std::string t = dir.file("t");
  std::filesystem::create_directories(t + "/real");
  write_file(t + "/real/a.x4", "");
  write_file(t + "/f.x4", "");
  std::error_code ec;
  std::filesystem::create_directory_symlink("real", t + "/link", ec);
  std::filesystem::create_directory_symlink("real", t + "/link.x4", ec);
  std::filesystem::create_symlink("f.x4", t + "/g.x4", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_EQ(walked({t}), (std::vector<std::string>{t + "/f.x4", t + "/g.x4", t + "/real/a.x4"}));
}

TEST(WalkTest, MissingPathIsAFileAndUnreadableDirectoryAStep) {
  TempDir dir;
  EXPECT_EQ(walked({dir.file("none.x4")}), std::vector<std::string>{dir.file("none.x4")});
  std::string failure;
  const std::string locked = dir.file("locked");
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  std::error_code ec;
  const bool readable =
      std::filesystem::directory_iterator(locked, ec) != std::filesystem::directory_iterator() ||
      !ec;
  if (readable) {
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "a directory without permissions is still readable here";
  }
  EXPECT_EQ(walked({dir.path()}, &failure), std::vector<std::string>{});
  EXPECT_EQ(failure, locked + ": open");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// Names with bytes beyond ASCII (an accented letter of the Latin code pages) are walked
// in the form the files are opened by.
TEST(WalkTest, NamesBeyondAsciiAreWalkedInTheFormFilesOpenBy) {
  TempDir dir;
  const std::string sub = dir.file("r\xe9sum\xe9");
  std::filesystem::path native;
  if (!platform::native_name(sub, native)) GTEST_SKIP() << "the code page here has no such byte";
  std::filesystem::create_directory(native);
  const std::string file = sub + "/\xe9t\xe9.x4";
  const platform::Got made = platform::create_private(file);
  ASSERT_TRUE(made.ok()) << made.err;
  platform::close(static_cast<int>(made.n));
  EXPECT_EQ(walked({dir.path()}), std::vector<std::string>{file});
  const platform::Got opened = platform::open_read(file);
  EXPECT_TRUE(opened.ok()) << opened.err;
  if (opened.ok()) platform::close(static_cast<int>(opened.n));
}

// Jobs that end in any order give their texts in the order they were taken.
TEST(InOrderTest, TextsInTicketOrderWithManyWorkers) {
  std::string written;
  InOrder order(8, 8, [&](const InOrder::Texts& t) { written += t.out; });
  std::atomic<int> next{0};
  constexpr int kJobs = 200;
  run_threads(6, [&](int) {
    std::uint64_t ticket = 0;
    int job = 0;
    while (order.next([&] { return (job = next++) < kJobs; }, ticket)) {
      std::this_thread::sleep_for(std::chrono::microseconds((job * 7919) % 300));
      std::string text = std::to_string(job) + ",";
      if (job % 10 == 0) {
        order.wait_first(ticket);  // may write straight away
        written += "!";
      }
      order.finish(ticket, {text, "", false});
    }
  });
  std::string want;
  for (int i = 0; i < kJobs; ++i) want += (i % 10 == 0 ? "!" : "") + std::to_string(i) + ",";
  EXPECT_EQ(written, want);
}

}  // namespace
}  // namespace sequr
