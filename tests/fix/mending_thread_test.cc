// Tests of the mender on a thread of its own: what it writes is what the mender told on
// the caller's thread writes, over many batches and the ring wrapped several times, the
// closing records told in their place among the pairs, findings handed over as the
// words they change, lines far apart; and a stop ends the thread whatever it holds.
#include "fix/mending_thread.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mender_files.h"

namespace sequr {
namespace {

using testing::MenderFiles;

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

// A line's first 80 columns as the check reads them: blank after its end.
std::string cols_of(std::string line) {
  line.resize(kLineCols, ' ');
  return line;
}

// The fixed file written from the file holding bytes, told by calls through tell: the
// mender itself, or the mending thread in front of it.
std::string fixed_of(const std::string& bytes, bool threaded,
                     const std::function<void(PairsOut&)>& calls) {
  MenderFiles f(bytes);
  EXPECT_TRUE(f.opened);
  Mender& m = f.mender;
  MendingThread thread(m);
  if (threaded) {
    EXPECT_TRUE(thread.start());
    calls(thread);
    thread.drain();
  } else {
    calls(m);
  }
  EXPECT_TRUE(m.finish());
  EXPECT_TRUE(f.out.close());
  return f.written();
}

// The same of the file of lines 1 to n.
std::string fixed(int n, bool threaded, const std::function<void(PairsOut&)>& calls) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += line_of(i) + "\n";
  return fixed_of(bytes, threaded, calls);
}

TEST(MendingThreadTest, WritesWhatTheMenderAloneWrites) {
  // Enough lines for the ring of batches to wrap several times, every third a finding;
  // the last transmission's closing record at line `last`, pairs after it told too.
  constexpr int kLines = 70000;
  constexpr int kLast = kLines - 10;
  // Half the findings told with the line's columns as the check reads them, which the
  // thread hands over as the words of the record that differ from them.
  const auto calls = [](PairsOut& to) {
    for (int i = 1; i <= kLines; ++i) {
      if (i == kLast + 1) to.closing_at(kLast);
      const auto line = static_cast<std::uint64_t>(i);
      if (i % 3 != 1 && i % 2 == 0) {
        to.finding(line, cols_of(line_of(i)).data(), record_of(i).data());
      } else {
        to.pair(line, record_of(i).data(), i % 3 != 1);
      }
    }
    to.closing_added(record_of(kLines + 1).data());
  };
  const std::string alone = fixed(kLines, false, calls);
  ASSERT_NE(alone.find(record_of(2).substr(0, 22) + "\n"), std::string::npos);  // mended
  EXPECT_TRUE(fixed(kLines, true, calls) == alone);
}

// Findings far apart (more than a million lines), a closing record told before findings
// at lines before it, and lines whose columns differ from their records in every word,
// in none, or past column 80: as the mender alone writes them.
TEST(MendingThreadTest, FarLinesAndEveryWordAsTheMenderAloneWrites) {
  constexpr int kFar = 1200000;
  const std::string wide = line_of(7) + std::string(60, 'x');  // past column 80
  const std::string tabbed = "DATA\t" + std::string(70, '5');
  std::string bytes = line_of(1) + "\n" + wide + "\n" + tabbed + "\n";
  bytes += std::string(kFar, '\n') + line_of(2) + "\n";
  const std::string every(kLineCols, '7');
  const std::string keep = cols_of(wide);
  const auto calls = [&](PairsOut& to) {
    to.closing_at(kFar + 4);
    to.finding(1, cols_of(line_of(1)).data(), every.data());
    to.finding(2, keep.data(), keep.data());
    to.finding(3, cols_of(tabbed).data(), record_of(3).data());
    to.finding(kFar + 4, cols_of(line_of(2)).data(), record_of(kFar + 4).data());
    to.closing_added(every.data());
  };
  const std::string alone = fixed_of(bytes, false, calls);
  const std::string far = record_of(kFar + 4).substr(0, 22) + "\n";
  ASSERT_EQ(alone.find(every.substr(0, 66)), 0u);     // every word changed
  ASSERT_EQ(alone.find(keep + "\n"), kLineCols + 1);  // none: cut at column 80
  ASSERT_NE(alone.find(far, kFar), std::string::npos);
  EXPECT_TRUE(fixed_of(bytes, true, calls) == alone);
}

// Stopped with batches handed over and one half filled, or before anything was told,
// the thread ends, and the mender is the caller's again, each line mended whole or not
// at all: its finish writes every line in its place.
TEST(MendingThreadTest, AStopEndsTheThread) {
  for (const int told : {0, 3000}) {
    SCOPED_TRACE(told);
    std::string bytes;
    for (int i = 1; i <= told; ++i) bytes += line_of(i) + "\n";
    MenderFiles f(bytes);
    ASSERT_TRUE(f.opened);
    Mender& m = f.mender;
    MendingThread thread(m);
    ASSERT_TRUE(thread.start());
    for (int i = 1; i <= told; ++i) {
      thread.pair(static_cast<std::uint64_t>(i), record_of(i).data(), true);
    }
    thread.stop();
    thread.stop();  // harmless once ended
    ASSERT_TRUE(m.finish());
    ASSERT_TRUE(f.out.close());
    const std::string got = f.written();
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
