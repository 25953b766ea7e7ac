// Tests of a file cut into slices: the slices' reports, merged in turn, are those of one
// reading through the file, whatever the workers and the cuts.
#include "check/slicing.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/check.h"
#include "records/run_end.h"
#include "support/temp_dir.h"

namespace sequr {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Shared entries in their published form (lines trimmed, no columns 67-80), one after the
// other: an input that begins with an entry and has findings in several of them.
std::string entries() {
  std::string s;
  for (const char* name : {"12565", "O0514", "F1219", "13375", "14311", "A0805", "33147", "10232",
                           "12565", "O0514", "F1219", "13375"}) {
    s += read_file(std::string(SEQUR_TEST_DATA) + "/exfor/" + name + ".x4");
  }
  // Stale counts: every ENDBIB record says its section holds one record.
  for (std::size_t at = s.find("\nENDBIB"); at != std::string::npos;
       at = s.find("\nENDBIB", at + 1)) {
    const std::size_t end = s.find('\n', at + 1);
    s.replace(at + 1, end - at - 1, "ENDBIB               1");
  }
  return s;
}

struct Checked {
  int status;
  std::string out, err;
};

Checked check_file(const std::string& path, const CheckLimits& limits) {
  std::istringstream in;
  std::ostringstream out, err;
  RunState st(in, out, err);
  const char* paths[] = {path.c_str()};
  const int status = check(st, 20261231, 1, paths, limits);
  return {status, out.str(), err.str()};
}

CheckLimits sliced(int workers) {
  CheckLimits limits;
  limits.workers = workers;
  limits.slice_from = 1024;
  limits.slice_bytes = 2048;
  limits.slice_window = 3;
  limits.slice_rings = 3 * 40 * 82;  // 40 lines a slice: long sections are read again
  limits.held_bytes = 256;
  limits.slice_held_bytes = 512;
  return limits;
}

TEST(SlicingTest, SlicesGiveTheReportsOfOneReading) {
  testing::TempDir dir;
  const std::string text = entries();
  struct Case {
    const char* what;
    std::string text;
  };
  std::string refused = text;
  refused.insert(refused.find("ENDBIB", text.size() / 2), "DATA       bad\n");
  std::string long_line = text;
  long_line.insert(long_line.find("BIB", text.size() / 3), std::string(90, 'x') + "\n");
  // Columns 67-79 filled on every line, a number one past the line's: a finding of
  // columns 67-79 alone on nearly every line.
  std::string stale;
  for (std::size_t at = 0, n = 0; at < text.size(); ++n) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    line.resize(66, ' ');
    const std::string seq = std::to_string(n + 2);
    stale += line + "1234500" + std::string(6 - seq.size(), ' ') + seq + "\n";
    at = end + 1;
  }
  std::string crlf;  // CR LF endings, and a lone CR ending every tenth line
  for (std::size_t at = 0, n = 0; at < text.size(); ++at) {
    if (text[at] != '\n') {
      crlf += text[at];
    } else {
      crlf += ++n % 10 == 0 ? "\r" : "\r\n";
    }
  }
  // An ENTRY record put into the text of a BIB section in the second half of a file.
  const auto entry_in_bib = [](std::string s) {
    s.insert(s.find("TITLE", s.size() / 2), "ENTRY            12345   20100408\n");
    return s;
  };
  const std::vector<Case> cases = {
      {"entries", text},
      {"CR LF and lone CR endings", crlf},
      {"a last line without its ending", text.substr(0, text.size() - 1)},
      {"in a transmission", "TRANS      1234\n" + text + "ENDTRANS\n"},
      {"a refusal in a middle slice", refused},
      {"an ENTRY record in a BIB text", entry_in_bib(text)},
      {"lines past column 80", long_line},
      {"stale identifications", stale},
      {"stale identifications, an ENTRY record in a BIB text", entry_in_bib(stale)},
      {"text after the closing record", "TRANS      1234\n" + text + "ENDTRANS\nJUNK\n"},
      // The last slice begins with an entry; the closing record is the header's.
      {"a LIB header closed by ENDTRANS", "LIB        1234\n" + text + "ENDTRANS\n"},
      {"a REQUEST header without its closing record", "REQUEST    1234\n" + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("in.x4");
    testing::write_file(path, c.text);
    const Checked one = check_file(path, CheckLimits{.workers = 1});
    EXPECT_NE(one.out, "");
    Walk::Item item;
    item.name = path;
    const auto split = cut(item, 4, sliced(4));
    ASSERT_NE(split, nullptr);
    std::uint64_t at = 0;
    while (!split->cut_through) {
      const SliceBounds b = next_slice(*split, sliced(4).slice_bytes);
      EXPECT_EQ(b.begin, at);
      EXPECT_GT(b.end, b.begin);
      at = b.end;
    }
    EXPECT_EQ(at, c.text.size());
    EXPECT_GT(split->taken, 4u);
    for (int workers : {2, 4, 7}) {
      const Checked many = check_file(path, sliced(workers));
      EXPECT_EQ(many.status, one.status) << workers;
      EXPECT_EQ(many.out, one.out) << workers;
      EXPECT_EQ(many.err, one.err) << workers;
    }
  }
}

// Standard output that fails: no slice is started after it, and the check ends, also
// with more workers than take slices (those wait for the slices to be cut through).
TEST(SlicingTest, FailedOutputEndsTheCheck) {
  testing::TempDir dir;
  const std::string path = dir.file("in.x4");
  testing::write_file(path, entries());
  // Takes 100 bytes, then fails.
  struct Failing : std::streambuf {
    int left = 100;
    int overflow(int c) override { return --left < 0 ? traits_type::eof() : c; }
  } sink;
  std::istringstream in;
  std::ostream out(&sink);
  std::ostringstream err;
  RunState st(in, out, err);
  const char* paths[] = {path.c_str()};
  EXPECT_EQ(check(st, 20261231, 1, paths, sliced(7)), kSystemError);
  EXPECT_NE(err.str().find("sequr: standard output: write: "), std::string::npos) << err.str();
}

}  // namespace
}  // namespace sequr
