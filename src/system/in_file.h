// The input file read line by line in large blocks: a block reader below, and above it
// the line reader, given the width of the lines it keeps (a template parameter, so that
// the record path's tests of a line are made on a constant).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "system/block_file.h"
#include "system/block_ring.h"
#include "system/failure.h"
#include "system/platform.h"

namespace sequr {

// The blocks of a file opened for reading, and the place in them the lines have come to.
// No routine here ends the run: a failure comes back as a value (failure()).
class BlockReader {
 public:
  enum Result { kLine, kEnd, kError };

  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Takes the block now, so that open allocates nothing; false when memory is short.
  bool reserve();
  // Takes the ring of blocks for reading a regular file ahead of the record path; without
  // them, which is no failure, the file is read as it comes.
  void reserve_ring() { (void)ahead_.reserve(); }
  // Opens an existing regular file or other readable non-directory for reading from its
  // start. False when it cannot be opened, failure() telling why (a directory gives
  // EISDIR; an open blocked on a FIFO and cut short by a stop request, kStopped).
  bool open(const std::string& path) { return open(path, -1, 0); }
  // open, of a file in the folder open at folder (platform::open_folder; -1: none): opened
  // by its own name, which begins in path at leaf_at.
  bool open(const std::string& path, int folder, std::size_t leaf_at);
  // Opens path as open does, for its bytes from begin up to end only, the first line
  // read there numbered first_line; read as it comes, never ahead. False when it cannot
  // be opened or moved to begin, failure() telling why ("open").
  bool open_range(const std::string& path, std::uint64_t begin, std::uint64_t end,
                  std::uint64_t first_line);
  // open or open_range of a file read before, whose stamp then was same: another file
  // at the name, or the same one changed, fails ("read", platform::kChanged).
  bool open_same(const std::string& path, const platform::FileStamp& same);
  bool open_range_same(const std::string& path, std::uint64_t begin, std::uint64_t end,
                       std::uint64_t first_line, const platform::FileStamp& same);
  // The file open already (its range, or the whole of it), read from begin up to end on,
  // as open_range reads it. False when it cannot be moved there ("open").
  bool reposition(std::uint64_t begin, std::uint64_t end, std::uint64_t first_line);
  // The stamp of the open file as the open found it; false when no file is open ("stat").
  bool stamp(platform::FileStamp& stamp);
  // Whether the open file is a regular file, as the open found it.
  bool regular() const { return fd_ >= 0 && facts_.kind == platform::Kind::kRegular; }
  // The size of the open file as the open found it (a regular file's; 0 when none is open).
  std::uint64_t size() const { return fd_ >= 0 ? facts_.size : 0; }
  // The byte of the file the next line starts at (a file opened with open_range only).
  std::uint64_t offset() const { return block_at_ + pos_; }
  void close();
  bool is_open() const { return fd_ >= 0; }
  // The identity of the open file, to tell whether another file is the same one; false
  // when the system cannot tell ("stat").
  bool identity(platform::FileId& id);
  // The descriptor, for the tests that put a failing file in its place.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // What failed last: the open ("open"), a read ("read") or identity ("stat"); a read
  // that a stop request cut short, or that met one waiting between blocks, is stopped().
  const Failure& failure() const { return failure_; }

  // Lines returned since the file was opened: the 1-based number of the line last read.
  std::uint64_t line() const { return line_; }
  // Whether the line last read holds a tab anywhere before its ending: a caller that
  // expands tabs looks for them only then.
  bool line_has_tab() const { return tab_in_line_; }

 protected:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  BlockReader() = default;
  ~BlockReader();

  // The next block; false at end of file, after a failure (failure_ tells), and once a
  // stop has been requested, so that a line that never ends does not hold up the stop.
  bool fill();
  // Offset of the first byte c of the block at or after from; kNone when there is none.
  std::size_t next_of(char c, std::size_t from) const {
    if (from >= end_) return kNone;
    const void* p = std::memchr(data_ + from, c, end_ - from);
    return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - data_) : kNone;
  }

  const char* data_ = nullptr;  // the block the lines come from: buf_, or one of the ring's
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // Found once per block, and again only when pos_ moves past them: the first carriage
  // return and the first tab at or after pos_.
  std::size_t cr_ = kNone;
  std::size_t tab_ = kNone;
  std::uint64_t line_ = 0;
  bool tab_in_line_ = false;
  Failure failure_;

 private:
  bool fill_ahead();                            // fill() from the read-ahead ring
  bool still(const platform::FileStamp& same);  // after an open: the same file, or closed
  // The block of n bytes the lines come from now, its first carriage return and tab
  // found (ReadAhead::marks_of, or by the read-ahead thread).
  void took(const char* block, std::size_t n, const ReadAhead::Marks& marks);

  int fd_ = -1;
  platform::FileFacts facts_;  // of the open file, when it was opened
  std::string path_;
  Block buf_;
  // A regular file is read ahead on a thread of its own, started at the first block; other
  // files are read as their bytes come, so that a stop signal cuts a blocked read short.
  ReadAhead ahead_;
  bool first_block_ = true;  // no block read yet: whether to read ahead is still open
  bool eof_ = false;
  bool ranged_ = false;  // opened with open_range: left_ bytes remain to be read
  std::uint64_t left_ = 0;
  std::uint64_t block_at_ = 0;  // ranged: the byte of the file the block starts at
  std::uint64_t read_ = 0;      // bytes read from the file since it was opened
};

// Sequential reader of the lines of a text file. A line ends at a line feed, at a
// carriage return followed by a line feed, or at a carriage return alone (LF, CR LF and
// CR files read alike); a last line without an ending is a line too. Only the first
// Keep columns of a line are kept, so a line of any length costs bounded memory.
template <int Keep>
class LineFile : public BlockReader {
 public:
  static constexpr int kKeep = Keep;
  static constexpr std::size_t kCols = Keep;  // kKeep, as an array's bound

  LineFile() = default;
  ~LineFile() = default;

  // Reads the next line and hands out its first kKeep columns at cols, valid until the
  // next call: min(length, kKeep) bytes of the line, the rest blank. len receives
  // min(length, kKeep + 1), the line's ending not counted: kKeep + 1 tells a line longer
  // than what is kept. kError: failure() tells why.
  // Always inlined: the line loop of contin and that of the check each run it per line.
  [[gnu::always_inline]] Result next_view(const char*& cols, int& len) {
    const std::size_t avail = end_ - pos_;
    if (avail > kKeep && (take_record(cols, len) || take_short(cols, len))) return kLine;
    if (avail > kKeep + 2 && take_bounded(cols, len)) return kLine;
    cols = held_;
    return next_line_slow(held_, len);
  }

  // Reads the next line whole, whatever its length, telling in text whether it holds
  // anything but blanks and tabs: for the lines after a closing record.
  Result next_holds_text(bool& text);

  // next_view, with the kKeep columns copied into cols.
  Result next_line(char (&cols)[kCols], int& len) {
    const char* view = nullptr;
    const Result r = next_view(view, len);
    if (r == kLine) std::memcpy(cols, view, kKeep);
    return r;
  }

 private:
  using Bytes = signed char __attribute__((vector_size(16)));

  // The sixteen bytes at p, read into b, and the offset of the first line feed among
  // them, or 16: the step of every search of a short line for its end.
  [[gnu::always_inline]] static std::size_t line_feed_in(const char* p, Bytes& b) {
    std::memcpy(&b, p, sizeof b);
    const Bytes found = b == '\n';
    std::uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    if (halves[0] != 0) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
    if (halves[1] != 0) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
    return sizeof(Bytes);
  }

  // Whether the kKeep bytes at p hold a line feed: sixteen bytes a step, without a call.
  static bool holds_line_feed(const char* p) {
    static_assert(kKeep % sizeof(Bytes) == 0);
    Bytes found{};
    for (std::size_t i = 0; i < kKeep; i += sizeof(Bytes)) {
      Bytes b;
      std::memcpy(&b, p + i, sizeof b);
      found |= b == '\n';
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  }

  // A record of kKeep columns and a line feed, with no carriage return or tab in it
  // (every line of a file in the circulated form): handed out where it stands, after one
  // test of its columns. False, with nothing taken, for any other line. REQUIRES: more
  // than kKeep bytes left in the block.
  [[gnu::always_inline]] bool take_record(const char*& cols, int& len) {
    const char* start = data_ + pos_;
    if (start[kCols] != '\n' || pos_ + kKeep >= cr_ || pos_ + kKeep >= tab_ ||
        holds_line_feed(start)) {
      return false;
    }
    pos_ += kKeep + 1;
    ++line_;
    tab_in_line_ = false;
    cols = start;
    len = kKeep;
    return true;
  }

  // A line shorter than kKeep columns that holds no carriage return or tab (every line of
  // a file in the published form): its line feed sought and its columns copied, padded,
  // into held_ in one pass of sixteen bytes a step. False, with nothing taken (held_ may
  // have changed), for any other line. REQUIRES: more than kKeep bytes left in the block.
  [[gnu::always_inline]] bool take_short(const char*& cols, int& len) {
    static_assert(kKeep % sizeof(Bytes) == 0);
    const char* start = data_ + pos_;
    // Blanks first where the line may end early, a fixed number of stores (a loop of them
    // up to the end would become a string instruction slow to start); the line's bytes
    // then take their place.
    const Bytes blanks = Bytes{} + ' ';
    for (std::size_t k = sizeof(Bytes); k < kKeep; k += sizeof(Bytes)) {
      std::memcpy(held_ + k, &blanks, sizeof blanks);
    }
    for (std::size_t i = 0; i < kKeep; i += sizeof(Bytes)) {
      Bytes b;
      const std::size_t at = line_feed_in(start + i, b);
      if (at == sizeof(Bytes)) {
        std::memcpy(held_ + i, &b, sizeof b);
        continue;
      }
      const std::size_t seg = i + at;
      if (pos_ + seg > cr_ || pos_ + seg > tab_) return false;
      pad_from(b, at, held_ + i);
      pos_ += seg + 1;
      ++line_;
      tab_in_line_ = false;
      cols = held_;
      len = static_cast<int>(seg);
      return true;
    }
    return false;
  }

  // The first at bytes of b, then blanks, stored at to.
  static void pad_from(Bytes b, std::size_t at, char* to) {
    // keep[j] is -1 for j < at: sixteen bytes of the table from 16 - at on.
    static constexpr signed char kKeepMask[2 * sizeof(Bytes)] = {
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const Bytes blanks = Bytes{} + ' ';
    Bytes keep;
    std::memcpy(&keep, kKeepMask + sizeof(Bytes) - at, sizeof keep);
    b = blanks ^ ((b ^ blanks) & keep);
    std::memcpy(to, &b, sizeof b);
  }

  // Nearly every other line ends within the current block and within kKeep + 2 bytes
  // (a CR and the line feed): that line is taken with one bounded search. False, with
  // nothing taken, for a line that does not. REQUIRES: more than kKeep + 2 bytes left.
  [[gnu::always_inline]] bool take_bounded(const char*& cols, int& len) {
    const char* start = data_ + pos_;
    std::size_t seg = first_line_feed(start);  // kKeep + 2: no line feed in reach
    const bool nl = seg < kKeep + 2;
    std::size_t taken = seg + 1;  // the line and its ending
    if (pos_ + seg > cr_) {
      // A carriage return ends the line before any line feed (as in take_segment).
      seg = cr_ - pos_;
      taken = start[seg + 1] == '\n' ? seg + 2 : seg + 1;
      cr_ = next_of('\r', pos_ + taken);
    } else if (!nl) {
      return false;
    }
    tab_in_line_ = pos_ + seg > tab_;
    if (tab_in_line_) tab_ = next_of('\t', pos_ + taken);
    pos_ += taken;
    ++line_;
    if (seg >= kKeep) {
      cols = start;  // the kept columns stand in the block
      len = seg > kKeep ? kKeep + 1 : kKeep;
    } else {
      copy_padded(start, seg);
      cols = held_;
      len = static_cast<int>(seg);
    }
    return true;
  }

  // The offset of the first line feed in the kKeep + 2 bytes at p, or kKeep + 2: sixteen
  // bytes a step, without a call (the line loop's search of every short line).
  static std::size_t first_line_feed(const char* p) {
    static_assert(kKeep % sizeof(Bytes) == 0);
    for (std::size_t i = 0; i < kKeep; i += sizeof(Bytes)) {
      Bytes b;
      const std::size_t at = line_feed_in(p + i, b);
      if (at < sizeof(Bytes)) return i + at;
    }
    if (p[kKeep] == '\n') return kKeep;
    return p[kKeep + 1] == '\n' ? kKeep + 1 : kKeep + 2;
  }

  // The seg bytes at start (seg < kKeep, with kKeep bytes readable there) into held_,
  // blank-padded to kKeep: whole steps of sixteen bytes, the bytes past seg made blanks.
  void copy_padded(const char* start, std::size_t seg) {
    const Bytes blanks = Bytes{} + ' ';
    const Bytes limit = Bytes{} + static_cast<signed char>(seg);
    const Bytes index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < kKeep; i += sizeof(Bytes)) {
      Bytes b;
      std::memcpy(&b, start + i, sizeof b);
      const Bytes keep = (index + static_cast<signed char>(i)) < limit;
      b = (b & keep) | (blanks & ~keep);
      std::memcpy(held_ + i, &b, sizeof b);
    }
  }

  Result next_line_slow(char (&cols)[kCols], int& len);
  bool take_segment(char (&cols)[kCols], std::size_t& kept, std::size_t& total);

  char held_[kCols];  // a line that cannot be handed out where it stands
};

// A line that does not end in reach of the block: taken a segment per block, with its
// first kKeep columns kept in cols.
template <int Keep>
BlockReader::Result LineFile<Keep>::next_line_slow(char (&cols)[kCols], int& len) {
  if (pos_ == end_ && !fill()) return failure_ ? kError : kEnd;
  std::size_t kept = 0;
  std::size_t total = 0;  // length of the line so far
  tab_in_line_ = false;
  while (!take_segment(cols, kept, total)) {
    if (fill()) continue;
    if (failure_) return kError;
    break;  // a last line without a line feed is still a line
  }
  std::memset(cols + kept, ' ', kKeep - kept);
  len = total > kKeep ? kKeep + 1 : static_cast<int>(kept);
  if (tab_ < pos_) tab_ = next_of('\t', pos_);  // the tab passed was in this block
  ++line_;
  return kLine;
}

template <int Keep>
BlockReader::Result LineFile<Keep>::next_holds_text(bool& text) {
  text = false;
  if (pos_ == end_ && !fill()) return failure_ ? kError : kEnd;
  for (;;) {
    const char* start = data_ + pos_;
    const std::size_t avail = end_ - pos_;
    std::size_t seg = 0;
    for (; seg < avail && start[seg] != '\n' && start[seg] != '\r'; ++seg) {
      if (start[seg] != ' ' && start[seg] != '\t') text = true;
    }
    pos_ += seg;
    if (seg < avail) {
      const bool cr = start[seg] == '\r';
      ++pos_;
      // A line feed right after the carriage return belongs to the same ending.
      if (cr && (pos_ < end_ || fill()) && data_[pos_] == '\n') ++pos_;
      break;
    }
    if (fill()) continue;
    if (failure_) return kError;
    break;  // a last line without a line feed is still a line
  }
  cr_ = next_of('\r', pos_);
  tab_ = next_of('\t', pos_);
  tab_in_line_ = false;
  ++line_;
  return kLine;
}

// Takes the line's bytes in the block from pos_ on, up to its ending or the block's end;
// true when the line has ended.
template <int Keep>
bool LineFile<Keep>::take_segment(char (&cols)[kCols], std::size_t& kept, std::size_t& total) {
  const char* start = data_ + pos_;
  const std::size_t avail = end_ - pos_;
  const void* nl = std::memchr(start, '\n', avail);
  std::size_t seg = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
  // A carriage return ends the line before any line feed (as in take_bounded).
  const bool cr_ends = pos_ + seg > cr_;
  if (cr_ends) seg = cr_ - pos_;
  if (kept < kKeep) {
    const std::size_t take = std::min(seg, kKeep - kept);
    std::memcpy(cols + kept, start, take);
    kept += take;
  }
  total += seg;
  if (pos_ + seg > tab_) tab_in_line_ = true;
  pos_ += seg;
  if (cr_ends) {
    ++pos_;
    cr_ = next_of('\r', pos_);
    // A line feed right after the carriage return belongs to the same ending, also
    // when it begins the next block. A failed read is told at the next call.
    if ((pos_ < end_ || fill()) && data_[pos_] == '\n') ++pos_;
    return true;
  }
  if (nl == nullptr) return false;
  ++pos_;
  return true;
}

}  // namespace sequr
