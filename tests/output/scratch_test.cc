// Tests of the scratch store: sections parked and replayed first in, first out, through
// the scratch file for the run's first section and for a section too big for memory,
// the file created fresh, and what stays on disk when a run ends inside a section.
#include "output/scratch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "records/run_end.h"
#include "support/run.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "system/block_file.h"

namespace sequr {
namespace {

using testing::exists;
using testing::read_file;
using testing::status_of;
using testing::TempDir;
using testing::write_file;

constexpr std::size_t kRecBytes = ScratchStore::kRecordBytes;
static_assert(kRecBytes == 68);  // a scratch record: 66 columns, flag, line feed

// Record i of a section: a numbered text with trailing blanks, flags that vary.
Record make(int i) {
  Record r;
  std::memset(r.text, ' ', sizeof r.text);
  char num[16];
  int n = std::snprintf(num, sizeof num, "REC %d", i);
  std::memcpy(r.text, num, static_cast<std::size_t>(n));
  r.flag = i % 3 == 0 ? ' ' : static_cast<char>('a' + i % 26);
  return r;
}

std::string scratch_line(const Record& r) { return std::string(r.text, kTextCols) + r.flag + '\n'; }

// The scratch file expected to hold records 0..n-1.
std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += scratch_line(make(i));
  return s;
}

bool is_regular(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

void make_dir(const std::string& path) { std::filesystem::create_directory(path); }

class ScratchTest : public ::testing::Test {
 protected:
  ScratchTest() { st.units.tmpnam = padded<kNameCols>(path); }

  void park(int n) {
    tmpfil(st, kScratchStart);
    for (int i = 0; i < n; ++i) puttmp(st, make(i));
  }

  // Reads n records back and checks that they are records 0..n-1 in order.
  void replay(int n) {
    tmpfil(st, kScratchReplay);
    for (int i = 0; i < n; ++i) {
      Record got;
      gettmp(st, got);
      Record want = make(i);
      ASSERT_EQ(scratch_line(got), scratch_line(want)) << "record " << i;
    }
  }

  void section(int n) {
    park(n);
    replay(n);
    tmpfil(st, kScratchDiscard);
  }

  // A store of buffer bytes in place of the run's.
  void use_buffer(std::size_t bytes) {
    store = std::make_unique<ScratchStore>(st, bytes);
    st.scratch = store.get();
  }

  std::string diagnostic(const char* op, int errnum) {
    return "sequr: " + path + ": " + op + ": " + std::strerror(errnum) + "\n";
  }

  TempDir dir;
  std::string path = dir.file("a.sqr_");
  std::istringstream in;
  std::ostringstream out, err;
  RunState st{in, out, err};
  std::unique_ptr<ScratchStore> store = [this] {
    auto s = std::make_unique<ScratchStore>(st);
    st.scratch = s.get();
    return s;
  }();
};

TEST_F(ScratchTest, FirstSectionReplacesExistingFileAndDeletesIt) {
  write_file(path, "an older file of the scratch name\n");
  park(4);
  ASSERT_TRUE(is_regular(path));
  replay(0);  // the switch closes the file: it holds the section
  EXPECT_EQ(read_file(path), lines(4));
  replay(4);
  tmpfil(st, kScratchDiscard);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(err.str(), "");
}

TEST_F(ScratchTest, LaterSectionsThatFitStayOffDisk) {
  section(2);
  park(50);
  EXPECT_FALSE(exists(path));
  replay(50);
  tmpfil(st, kScratchDiscard);
  EXPECT_FALSE(exists(path));
  // No file-system call at all: a directory in the way does not matter.
  make_dir(path);
  section(50);
  EXPECT_TRUE(exists(path));
}

TEST_F(ScratchTest, LinkAtScratchNameIsNotWrittenThrough) {
  struct Case {
    const char* what;
    bool target_exists;
  };
  const Case kCases[] = {{"link to a file", true}, {"dangling link", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RunState fresh{in, out, err};
    ScratchStore fresh_store(fresh);
    fresh.scratch = &fresh_store;
    fresh.units.tmpnam = st.units.tmpnam;
    std::string target = dir.file("target");
    if (c.target_exists) write_file(target, "keep me\n");
    if (!testing::make_symlink(target, path)) GTEST_SKIP() << "no links can be made here";
    tmpfil(fresh, kScratchStart);
    puttmp(fresh, make(0));
    tmpfil(fresh, kScratchReplay);
    EXPECT_TRUE(is_regular(path));
    EXPECT_EQ(read_file(path), lines(1));
    EXPECT_EQ(exists(target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_file(target), "keep me\n");
    }
    tmpfil(fresh, kScratchDiscard);
    EXPECT_FALSE(exists(path));
    std::remove(target.c_str());
  }
}

TEST_F(ScratchTest, DirectoryAtScratchNameCannotBeCreated) {
  make_dir(path);
  EXPECT_EQ(status_of([&] { tmpfil(st, kScratchStart); }), kSystemError);
  EXPECT_EQ(err.str(), diagnostic("create", EISDIR));
  EXPECT_TRUE(scratch_keep(st));  // already reported: nothing more to say
  EXPECT_EQ(err.str(), diagnostic("create", EISDIR));
}

TEST_F(ScratchTest, SectionLargerThanBufferSpillsAndReplaysInOrder) {
  use_buffer(5 * kRecBytes + 10);  // room for five records
  section(1);
  for (int n : {5, 6, 40, 20000}) {
    SCOPED_TRACE(n);
    park(n);
    EXPECT_EQ(exists(path), n > 5);
    replay(n);
    tmpfil(st, kScratchDiscard);
    EXPECT_FALSE(exists(path));
  }
  // A section that fits after one that spilled stays in memory again.
  park(3);
  EXPECT_FALSE(exists(path));
  replay(3);
  EXPECT_EQ(err.str(), "");
}

// The input's lines made again into records, as the check mode gives them: make(0) on
// from the start of each section.
class Again final : public SectionSource {
 public:
  void from(std::uint64_t first) override {
    ++starts;
    first_line = first;
    next_ = 0;
  }
  void next(Record& rec) override { rec = make(next_++); }
  int starts = 0;
  std::uint64_t first_line = 99;

 private:
  int next_ = 0;
};

TEST_F(ScratchTest, StoreReadingAgainKeepsNothingAndCreatesNoFile) {
  use_buffer(5 * kRecBytes + 10);  // room for five records
  Again again;
  store->read_again_from(again);
  for (int n : {3, 5, 40}) {  // the first section too stays off disk
    SCOPED_TRACE(n);
    section(n);
    EXPECT_FALSE(exists(path));
  }
  EXPECT_EQ(again.starts, 3);
  EXPECT_EQ(again.first_line, 0u);  // the line in hand: no input is open here
  // A run that ends inside a section leaves nothing on disk.
  park(40);
  EXPECT_TRUE(scratch_keep(st));
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(err.str(), "");
}

TEST_F(ScratchTest, AwkwardRecordsComeBackUnchanged) {
  Record blank;
  std::memset(blank.text, ' ', sizeof blank.text);
  blank.flag = ' ';
  Record odd = make(7);
  odd.text[0] = '\r';
  odd.text[30] = '\0';
  odd.text[65] = '\r';
  odd.flag = '\r';
  Record tab = make(8);
  tab.text[65] = '\t';
  tab.flag = '\0';
  const Record kRecords[] = {blank, odd, tab};
  // The first section goes through the file, the second through memory.
  for (const char* where : {"file", "memory"}) {
    SCOPED_TRACE(where);
    tmpfil(st, kScratchStart);
    for (const Record& r : kRecords) puttmp(st, r);
    tmpfil(st, kScratchReplay);
    for (const Record& r : kRecords) {
      Record got = make(99);
      gettmp(st, got);
      EXPECT_EQ(scratch_line(got), scratch_line(r));
    }
    tmpfil(st, kScratchDiscard);
  }
}

TEST_F(ScratchTest, DiscardTouchesOnlyWhatItStarted) {
  // No store yet: a file of the scratch name stays.
  write_file(path, "not ours yet\n");
  tmpfil(st, kScratchDiscard);
  EXPECT_EQ(read_file(path), "not ours yet\n");
  // Codes other than 1, 2 and 3 change nothing.
  park(3);
  tmpfil(st, 0);
  tmpfil(st, 4);
  tmpfil(st, -1);
  puttmp(st, make(3));
  replay(4);
  tmpfil(st, kScratchDiscard);
  EXPECT_FALSE(exists(path));
  write_file(path, "planted after the discard\n");
  tmpfil(st, kScratchDiscard);
  EXPECT_EQ(read_file(path), "planted after the discard\n");
}

TEST_F(ScratchTest, KeepLeavesExactlyTheRecordsAppended) {
  struct Case {
    const char* what;
    bool first_section;  // the section is the run's first, so it is on disk from the start
    int records;         // appended; the buffer holds five
    int read_back;       // records read back before the end, -1 for still writing
  };
  const Case kCases[] = {
      {"first section, writing", true, 3, -1},   {"first section, reading", true, 3, 1},
      {"small section, writing", false, 3, -1},  {"small section, reading", false, 3, 2},
      {"small section, all read", false, 5, 5},  {"spilled section, writing", false, 9, -1},
      {"spilled section, reading", false, 9, 4}, {"single record, writing", false, 1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir run_dir;
    std::string run_path = run_dir.file("x.sqr_");
    RunState run{in, out, err};
    ScratchStore run_store(run, 5 * kRecBytes);
    run.scratch = &run_store;
    run.units.tmpnam = padded<kNameCols>(run_path);
    if (!c.first_section) {
      tmpfil(run, kScratchStart);
      puttmp(run, make(0));
      tmpfil(run, kScratchReplay);
      tmpfil(run, kScratchDiscard);
    }
    tmpfil(run, kScratchStart);
    for (int i = 0; i < c.records; ++i) puttmp(run, make(i));
    if (c.read_back >= 0) {
      tmpfil(run, kScratchReplay);
      Record r;
      for (int i = 0; i < c.read_back; ++i) gettmp(run, r);
    }
    EXPECT_TRUE(scratch_keep(run));
    EXPECT_EQ(read_file(run_path), lines(c.records));
    // The kept file is no longer the store's: a later discard leaves it.
    tmpfil(run, kScratchDiscard);
    EXPECT_TRUE(exists(run_path));
  }
  EXPECT_EQ(err.str(), "");
}

TEST_F(ScratchTest, KeepWithoutStoreDoesNothing) {
  EXPECT_TRUE(scratch_keep(st));
  EXPECT_FALSE(exists(path));
  section(2);
  write_file(path, "someone else's\n");
  EXPECT_TRUE(scratch_keep(st));
  EXPECT_EQ(read_file(path), "someone else's\n");
}

TEST_F(ScratchTest, KeepThatCannotCreateReportsWithoutThrowing) {
  section(1);
  park(2);
  make_dir(path);
  EXPECT_FALSE(scratch_keep(st));
  EXPECT_EQ(err.str(), diagnostic("create", EISDIR));
}

// Whatever is put at the scratch name while a section is parked (renamed over it, as
// another process would), the section comes back from the file the store wrote; the
// thing at the name is neither read nor removed, and a private file a link there points
// to stays as it was.
TEST_F(ScratchTest, NameSwappedWhileParkedDoesNotReachTheReplay) {
  const std::string secret = dir.file("private");
  const std::string secret_text = "TEXT       private text of another file\n";
  const std::string swapped = dir.file("swapped");
  enum class Swap { kRemoved, kFile, kLink, kFifo };
  const struct {
    const char* what;
    Swap swap;
  } kCases[] = {{"removed", Swap::kRemoved},
                {"another file", Swap::kFile},
                {"link to a private file", Swap::kLink},
                {"FIFO", Swap::kFifo}};
  // A system without links or FIFOs (Windows) runs the other cases.
  const bool can_link = testing::make_symlink(secret, dir.file("probe_link"));
  const bool can_fifo = testing::make_fifo(dir.file("probe_fifo"));
  for (const auto& c : kCases) {
    if ((c.swap == Swap::kLink && !can_link) || (c.swap == Swap::kFifo && !can_fifo)) continue;
    SCOPED_TRACE(c.what);
    write_file(secret, secret_text);
    RunState run{in, out, err};
    ScratchStore run_store(run, 5 * kRecBytes);
    run.scratch = &run_store;
    run.units.tmpnam = st.units.tmpnam;
    // The run's first section, and a later one that spills from memory.
    for (int n : {4, 9}) {
      SCOPED_TRACE(n);
      tmpfil(run, kScratchStart);
      for (int i = 0; i < n; ++i) puttmp(run, make(i));
      switch (c.swap) {
        case Swap::kRemoved: ASSERT_EQ(std::remove(path.c_str()), 0); break;
        case Swap::kFile: write_file(swapped, lines(2)); break;
        case Swap::kLink: ASSERT_TRUE(testing::make_symlink(secret, swapped)); break;
        case Swap::kFifo: ASSERT_TRUE(testing::make_fifo(swapped)); break;
      }
      if (c.swap != Swap::kRemoved) {
        std::error_code ec;
        std::filesystem::rename(swapped, path, ec);  // over the name, as rename(2) does
        if (ec && testing::on_windows()) {
          GTEST_SKIP() << "a file that is open cannot be renamed over here: " << ec.message();
        }
        ASSERT_FALSE(ec) << ec.message();
      }
      tmpfil(run, kScratchReplay);
      for (int i = 0; i < n; ++i) {
        Record got;
        gettmp(run, got);
        ASSERT_EQ(scratch_line(got), scratch_line(make(i))) << "record " << i;
      }
      tmpfil(run, kScratchDiscard);
      EXPECT_EQ(exists(path), c.swap != Swap::kRemoved);
      EXPECT_EQ(read_file(secret), secret_text);
      std::remove(path.c_str());
    }
  }
  EXPECT_EQ(err.str(), "");
}

TEST_F(ScratchTest, WriteBeyondFileSizeLimitEndsTheRun) {
  const std::size_t limit = kBlockSize + 100;
  int status = -1;
  {
    testing::FileSizeLimit guard(limit);
    if (!guard.active()) GTEST_SKIP() << "no file-size limit of a process here";
    status = status_of([&] { section(20000); });  // 1.36 MB through the file
  }
  EXPECT_EQ(status, kSystemError);
  EXPECT_EQ(err.str(), diagnostic("write", EFBIG));
  // The file stays as the failure left it, and keep adds no second diagnostic.
  EXPECT_TRUE(scratch_keep(st));
  EXPECT_EQ(read_file(path), lines(20000).substr(0, limit));
  EXPECT_EQ(err.str(), diagnostic("write", EFBIG));
}

}  // namespace
}  // namespace sequr
