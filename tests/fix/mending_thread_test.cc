// Tests of the mender on a thread of its own: what it writes is what the mender told on
// the caller's thread writes, over many batches and the ring wrapped several times, the
// closing records told in their place among the pairs; and a stop ends the thread
// whatever it holds.
#include "fix/mending_thread.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace sequr {
namespace {

using testing::TempDir;

// Line i of the file: a DATA record whose N1 field holds i, without columns 67-80.
std::string line_of(int i) {
  std::string n = std::to_string(i);
  return "DATA" + std::string(22 - 4 - n.size(), ' ') + n;
}

// Its record, the count one more, identified as sequence i.
std::string record_of(int i) {
  std::string r = line_of(i + 1);
  r.resize(66, ' ');
  std::string seq = std::to_string(i % 100000);
  return r + "12345001" + std::string(5 - seq.size(), '0') + seq + " ";
}

// The fixed file written from the file of lines 1 to n, told by calls through tell:
// the mender itself, or the mending thread in front of it.
std::string fixed(int n, bool threaded, const std::function<void(PairsOut&)>& calls) {
  TempDir dir;
  const std::string in_path = dir.file("in.x4");
  const std::string out_path = dir.file("out.x4");
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += line_of(i) + "\n";
  testing::write_file(in_path, bytes);
  RawLineFile in;
  OutFile out;
  EXPECT_TRUE(in.open(in_path));
  EXPECT_TRUE(out.create(out_path));
  Mender m(in, out);
  MendingThread thread(m);
  if (threaded) {
    EXPECT_TRUE(thread.start());
    calls(thread);
    thread.drain();
  } else {
    calls(m);
  }
  EXPECT_TRUE(m.finish());
  EXPECT_TRUE(out.close());
  return testing::read_file(out_path);
}

TEST(MendingThreadTest, WritesWhatTheMenderAloneWrites) {
  // Enough lines for the ring of batches to wrap several times, every third a finding;
  // the last transmission's closing record at line `last`, pairs after it told too.
  constexpr int kLines = 70000;
  constexpr int kLast = kLines - 10;
  const auto calls = [](PairsOut& to) {
    for (int i = 1; i <= kLines; ++i) {
      if (i == kLast + 1) to.closing_at(kLast);
      to.pair(static_cast<std::uint64_t>(i), record_of(i).data(), i % 3 != 1);
    }
    to.closing_added(record_of(kLines + 1).data());
  };
  const std::string alone = fixed(kLines, false, calls);
  ASSERT_NE(alone.find(record_of(2).substr(0, 22) + "\n"), std::string::npos);  // mended
  EXPECT_TRUE(fixed(kLines, true, calls) == alone);
}

// Stopped with batches handed over and one half filled, or before anything was told,
// the thread ends, and the mender is the caller's again, each line mended whole or not
// at all: its finish writes every line in its place.
TEST(MendingThreadTest, AStopEndsTheThread) {
  for (const int told : {0, 3000}) {
    SCOPED_TRACE(told);
    TempDir dir;
    const std::string in_path = dir.file("in.x4");
    const std::string out_path = dir.file("out.x4");
    std::string bytes;
    for (int i = 1; i <= told; ++i) bytes += line_of(i) + "\n";
    testing::write_file(in_path, bytes);
    RawLineFile in;
    OutFile out;
    ASSERT_TRUE(in.open(in_path));
    ASSERT_TRUE(out.create(out_path));
    Mender m(in, out);
    MendingThread thread(m);
    ASSERT_TRUE(thread.start());
    for (int i = 1; i <= told; ++i) {
      thread.pair(static_cast<std::uint64_t>(i), record_of(i).data(), true);
    }
    thread.stop();
    thread.stop();  // harmless once ended
    ASSERT_TRUE(m.finish());
    ASSERT_TRUE(out.close());
    const std::string got = testing::read_file(out_path);
    std::size_t at = 0;
    for (int i = 1; i <= told; ++i) {
      const std::string mended = record_of(i).substr(0, 22) + "\n";
      const std::string kept = line_of(i) + "\n";
      const std::string& line = got.compare(at, mended.size(), mended) == 0 ? mended : kept;
      ASSERT_EQ(got.compare(at, line.size(), line), 0) << "line " << i;
      at += line.size();
    }
    EXPECT_EQ(at, got.size());
  }
}

}  // namespace
}  // namespace sequr
