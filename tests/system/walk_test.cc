// Tests of the check mode's walk over files and directories, and of the worker pool's
// order.
#include "system/walk.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/system.h"
#include "support/temp_dir.h"
#include "system/platform.h"
#include "system/workers.h"

namespace sequr {
namespace {

using testing::TempDir;
using testing::write_file;

// The rule of the check mode, so that a name's own length counts and not its path's.
bool x4(std::string_view name) { return name.size() > 3 && name.ends_with(".x4"); }

// The names of the files the walk gives.
std::vector<std::string> walked(std::vector<std::string> paths) {
  Walk walk(std::move(paths), x4);
  std::vector<std::string> names;
  Walk::Item item;
  while (walk.next(item)) {
    if (!item.failed) names.push_back(item.name);
  }
  return names;
}

// A name in UTF-8 as the file system's own.
std::filesystem::path native(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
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

// A walked name takes the separator its folder's name uses; on Windows a folder named
// with backslashes alone keeps to them.
TEST(WalkTest, JoinsWithTheSeparatorOfTheFoldersName) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("t/sub"));
  write_file(dir.file("t/a.x4"), "");
  write_file(dir.file("t/sub/b.x4"), "");
  const std::string t = dir.file("t");
  EXPECT_EQ(walked({t + "/"}), (std::vector<std::string>{t + "/a.x4", t + "/sub/b.x4"}));
  if (!testing::on_windows()) return;
  std::string back = t;
  for (char& c : back) c = c == '/' ? '\\' : c;
  EXPECT_EQ(walked({back}), (std::vector<std::string>{back + "\\a.x4", back + "\\sub\\b.x4"}));
  EXPECT_EQ(walked({back + "\\"}),
            (std::vector<std::string>{back + "\\a.x4", back + "\\sub\\b.x4"}));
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

// What the walk gives for each name, with its path below the walked folder.
struct Step {
  std::string rel;
  bool failed = false;
  bool not_regular = false;
  std::uint64_t size = 0;
  std::string op;
  int err = 0;
  bool operator==(const Step&) const = default;
};

Step file(std::string rel, std::uint64_t size = 0) {
  return {std::move(rel), false, false, size, "", 0};
}
Step not_regular(std::string rel) { return {std::move(rel), false, true, 0, "", 0}; }
Step unreadable(std::string rel, int err) { return {std::move(rel), true, false, 0, "open", err}; }

void PrintTo(const Step& s, std::ostream* os) {
  *os << s.rel << (s.failed ? " failed" : "") << (s.not_regular ? " not regular" : "") << " size "
      << s.size << " " << s.op << " " << s.err;
}

std::vector<Step> steps(const std::string& top, const std::vector<std::string>& paths,
                        bool sizes = true) {
  Walk walk(paths, x4, sizes);
  std::vector<Step> got;
  Walk::Item item;
  while (walk.next(item)) {
    const Failure f = item.failure();
    got.push_back({item.name.substr(top.size()), item.failed, item.not_regular, item.size,
                   std::string(f.op), f.err});
    if (f.file != item.name) got.back().rel += " (failure names another file)";
  }
  return got;
}

// The steps of a walk of what a Hostile row names, as a user whose permissions count.
struct Walked {
  std::string top;
  std::vector<std::string> paths;
  std::vector<Step> want;
};

// 0 when the walk gives what is wanted, 1 when not, 2 when the top cannot be reached.
int walk_as_other_user(const void* arg) {
  const Walked& w = *static_cast<const Walked*>(arg);
  if (platform::kind_of(w.top).kind != platform::Kind::kFolder) return 2;
  return steps(w.top, w.paths) == w.want ? 0 : 1;
}

// The walk of w as a user that a folder's permissions stop: root's child process under
// another user, which reaches the tree through permissions given to all; false when
// there is no such user here.
bool walk_unprivileged(const std::string& base, const Walked& w) {
  namespace fs = std::filesystem;
  if (!testing::is_superuser()) {
    EXPECT_EQ(steps(w.top, w.paths), w.want);
    return true;
  }
  fs::permissions(base, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(w.top, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  const int status = testing::status_as_other_user(walk_as_other_user, &w);
  if (status == -1 || status == 2) return false;
  EXPECT_EQ(status, 0) << "the walk as another user gave other steps (1) or failed";
  return true;
}

// Walked names that are no regular file, or whose kind cannot be told: a FIFO (which an
// open would wait on for a writer), a link to a device and a socket are steps that are
// not read; a loop of links and a dangling link are files, whose open tells why they
// cannot be read; a folder that cannot be listed is a failed step, the walk going on
// after it. A FIFO or a missing name named as a path is a file like any.
TEST(WalkTest, HostileNamesInATree) {
  using testing::make_symlink;
  struct Row {
    const char* what;
    bool (*make)(const std::string& t);
    bool given;  // t/x.x4 named itself, not t walked
    std::vector<Step> want;
    bool permissions = false;  // what a user without privileges sees
  };
  const Row rows[] = {
      {"fifo",
       [](const std::string& t) { return testing::make_fifo(t + "/x.x4"); },
       false,
       {not_regular("/x.x4")}},
      {"fifo named",
       [](const std::string& t) { return testing::make_fifo(t + "/x.x4"); },
       true,
       {file("/x.x4")}},
      {"missing name named", [](const std::string&) { return true; }, true, {file("/x.x4")}},
      {"link to a device",
       [](const std::string& t) { return make_symlink(testing::null_device(), t + "/x.x4"); },
       false,
       {not_regular("/x.x4")}},
      {"socket",
       [](const std::string& t) { return testing::make_socket(t + "/x.x4"); },
       false,
       {not_regular("/x.x4")}},
      {"link loop",
       [](const std::string& t) {
         return make_symlink("y.x4", t + "/x.x4") && make_symlink("x.x4", t + "/y.x4");
       },
       false,
       {file("/x.x4"), file("/y.x4")}},
      {"dangling link",
       [](const std::string& t) { return make_symlink("none", t + "/x.x4"); },
       false,
       {file("/x.x4")}},
      {"fifo not taken",
       [](const std::string& t) { return testing::make_fifo(t + "/x.x5"); },
       false,
       {}},
      {"regular and link to it",
       [](const std::string& t) {
         write_file(t + "/a.x4", "12345");
         return make_symlink("a.x4", t + "/x.x4");
       },
       false,
       {file("/a.x4", 5), file("/x.x4", 5)}},
      {"unreadable folder",
       [](const std::string& t) {
         std::filesystem::create_directory(t + "/locked");
         write_file(t + "/locked/b.x4", "");
         write_file(t + "/z.x4", "");
         return testing::make_unreadable(t + "/locked");
       },
       false,
       {file("/z.x4"), unreadable("/locked", EACCES)},
       true},
  };
  int made = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::string t = dir.file("t");
    std::filesystem::create_directory(t);
    const Walked w{t, {row.given ? t + "/x.x4" : t}, row.want};
    if (row.make(t) && (row.permissions ? walk_unprivileged(dir.path(), w) : true)) {
      ++made;
      if (!row.permissions) {
        EXPECT_EQ(steps(t, w.paths), row.want);
      }
    } else {
      std::cout << "[ SKIPPED  ] " << row.what << ": cannot be made or seen here\n";
    }
    std::error_code ec;  // permissions back, so that the folder is removed with the rest
    std::filesystem::permissions(t + "/locked", std::filesystem::perms::owner_all, ec);
  }
  if (made == 0) GTEST_SKIP() << "no FIFOs, sockets or symbolic links here";
}

// A walk that wants no sizes gives the same steps, a regular file that the listing tells
// is one without its size; a link is looked at as before, and a FIFO still not read.
TEST(WalkTest, WithoutSizesTheListingTellsRegularFiles) {
  TempDir dir;
  const std::string t = dir.file("t");
  std::filesystem::create_directories(t + "/sub.x4");
  write_file(t + "/a.x4", "12345");
  write_file(t + "/sub.x4/b.x4", "123");
  const bool fifo = testing::make_fifo(t + "/f.x4");
  const bool link = testing::make_symlink("a.x4", t + "/l.x4");
  std::vector<Step> want = {file("/a.x4", 5)};
  if (fifo) want.push_back(not_regular("/f.x4"));
  if (link) want.push_back(file("/l.x4", 5));
  want.push_back(file("/sub.x4/b.x4", 3));
  EXPECT_EQ(steps(t, {t}), want);
  want.front().size = 0;
  want.back().size = 0;
  EXPECT_EQ(steps(t, {t}, false), want);
  // A path named is looked at whatever the walk wants.
  EXPECT_EQ(steps(t, {t + "/a.x4"}, false), std::vector<Step>{file("/a.x4", 5)});
}

// The walk ahead on a thread of its own gives the walk's steps in its order, through a
// queue that fills and drains many times over; one left early stops without waiting for
// the rest.
TEST(WalkTest, AWalkAheadGivesTheWalksSteps) {
  TempDir dir;
  const std::string t = dir.file("t");
  const std::size_t files = 3 * WalkAhead::kAhead + 7;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string folder = t + "/" + std::to_string(i % 7);
    std::filesystem::create_directories(folder);
    write_file(folder + "/" + std::to_string(i) + ".x4", std::string(i % 5, 'x'));
  }
  std::filesystem::create_directory(t + "/locked");
  const bool locked = testing::make_unreadable(t + "/locked") && !testing::is_superuser();
  const std::vector<Step> want = steps(t, {t, t + "/none.x4"});
  ASSERT_EQ(want.size(), files + 1 + (locked ? 1 : 0));
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "ahead" : "not ahead");
    WalkAhead walk({t, t + "/none.x4"}, x4, true, ahead);
    std::vector<Step> got;
    Walk::Item item;
    while (walk.next(item)) {
      got.push_back({item.name.substr(t.size()), item.failed, item.not_regular, item.size,
                     std::string(item.op), item.err});
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(walk.next(item));
  }
  WalkAhead early({t}, x4, true, true);
  Walk::Item item;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(early.next(item));
  std::error_code ec;
  std::filesystem::permissions(t + "/locked", std::filesystem::perms::owner_all, ec);
}

// A walked file comes with its folder held open where the system can, and where its own
// name begins; the folders held at once are few, and let go with the last step of them.
TEST(WalkTest, WalkedFilesComeWithTheirFolderHeldOpen) {
  TempDir dir;
  const std::string t = dir.file("t");
  std::filesystem::create_directories(t + "/sub");
  write_file(t + "/a.x4", "a\n");
  write_file(t + "/sub/b.x4", "b\n");
  std::vector<Walk::Item> items;
  {
    Walk walk({t}, x4);
    Walk::Item item;
    while (walk.next(item)) items.push_back(item);
  }
  ASSERT_EQ(items.size(), 2u);
  const std::shared_ptr<OpenFolder> probe = OpenFolder::hold(t);
  if (!probe) GTEST_SKIP() << "files are opened by their paths here";
  for (const Walk::Item& it : items) {
    SCOPED_TRACE(it.name);
    ASSERT_NE(it.folder, nullptr);
    const std::string leaf = it.name.substr(it.leaf_at);
    EXPECT_EQ(leaf, it.name.ends_with("a.x4") ? "a.x4" : "b.x4");
    const platform::Got got = platform::open_read_in(it.folder->fd(), leaf.c_str());
    EXPECT_TRUE(got.ok()) << got.err;
    if (got.ok()) platform::close(static_cast<int>(got.n));
  }
  std::vector<std::shared_ptr<OpenFolder>> held;
  for (int i = 0; i < 2 * OpenFolder::kHeld; ++i) {
    if (auto f = OpenFolder::hold(t)) held.push_back(std::move(f));
  }
  EXPECT_EQ(held.size() + 3, static_cast<std::size_t>(OpenFolder::kHeld));  // 3 held above
  held.clear();
  items.clear();
  for (int i = 0; i < OpenFolder::kHeld - 1; ++i) {
    if (auto f = OpenFolder::hold(t)) held.push_back(std::move(f));
  }
  EXPECT_EQ(held.size() + 1, static_cast<std::size_t>(OpenFolder::kHeld));
}

// Names outside ASCII (and outside any one ANSI code page) are walked in UTF-8, the
// form the files are opened by.
TEST(WalkTest, NamesOutsideAsciiAreWalkedInTheFormFilesOpenBy) {
  TempDir dir;
  const std::string sub = dir.file("r\xc3\xa9sum\xc3\xa9");  // résumé
  std::filesystem::create_directory(native(sub));
  const std::string file = sub + "/\xe6\x97\xa5\xe6\x9c\xac.x4";  // 日本.x4
  const platform::Got made = platform::create_private(file);
  ASSERT_TRUE(made.ok()) << made.err;
  platform::close(static_cast<int>(made.n));
  EXPECT_EQ(walked({sub}), std::vector<std::string>{file});
  EXPECT_TRUE(std::filesystem::exists(native(file)));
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
