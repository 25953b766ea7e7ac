// Files read and written in large blocks: the input file line by line, the output and
// scratch files record by record. No routine here ends the run: failures come back as
// results with errno set, and the caller reports them with the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "system/block_ring.h"
#include "records/columns.h"
#include "system/platform.h"

namespace sequr {

// Blocks small enough to stay in the processor's cache between the system call that
// fills them and the code that takes them apart.
inline constexpr std::size_t kBlockSize = std::size_t{128} << 10;

// A block buffer aligned to a page: the kernel copies whole pages between the page cache
// and the block, several times faster when both sides share their alignment.
struct BlockFree {
  void operator()(char* p) const;
};
using Block = std::unique_ptr<char[], BlockFree>;
Block new_block();  // empty when memory is short

// The file-system path of a blank-padded name: trailing blanks dropped (leading and
// inner blanks kept), and a leading "~/" expanded with HOME when HOME is set and not empty.
std::string path_of(std::string_view name);

// Sequential reader of the lines of a text file. A line ends at a line feed, at a
// carriage return followed by a line feed, or at a carriage return alone (LF, CR LF and
// CR files read alike); a last line without an ending is a line too. Only the first
// kKeep columns of a line are kept, so a line of any length costs bounded memory.
class InFile {
 public:
  static constexpr int kKeep = kLineCols;
  enum Result { kLine, kEnd, kError };

  InFile() = default;
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  // Takes the block now, so that open allocates nothing; false when memory is short.
  bool reserve();
  // Takes the ring of blocks for reading a regular file ahead of the record path; without
  // them, which is no failure, the file is read as it comes.
  void reserve_ring() { (void)ahead_.reserve(); }
  // Opens an existing regular file or other readable non-directory for reading from its
  // start. False with errno set when it cannot be opened (a directory gives EISDIR; an
  // open blocked on a FIFO and cut short by a signal that asks the run to stop, EINTR).
  bool open(const std::string& path);
  // Opens path as open does, for its bytes from begin up to end only, the first line
  // read there numbered first_line; read as it comes, never ahead. False with errno set.
  bool open_range(const std::string& path, std::uint64_t begin, std::uint64_t end,
                  std::uint64_t first_line);
  // The byte of the file the next line starts at (a file opened with open_range only).
  std::uint64_t offset() const { return block_at_ + pos_; }
  void close();
  bool is_open() const { return fd_ >= 0; }
  // The identity of the open file, to tell whether another file is the same one.
  bool identity(platform::FileId& id) const { return platform::id_of(fd_, id); }
  // The descriptor, for the tests that put a failing file in its place.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Lines returned since the file was opened: the 1-based number of the line last read.
  std::uint64_t line() const { return line_; }
  // Whether the line last read holds a tab anywhere before its ending: a caller that
  // expands tabs looks for them only then.
  bool line_has_tab() const { return tab_in_line_; }

  // Reads the next line and hands out its first kKeep columns at cols, valid until the
  // next call: min(length, kKeep) bytes of the line, the rest blank. len receives
  // min(length, kKeep + 1), the line's ending not counted: kKeep + 1 tells a line longer
  // than what is kept. kError leaves errno set.
  Result next_view(const char*& cols, int& len) {
    const std::size_t avail = end_ - pos_;
    if (avail > kKeep) {
      // A record of kKeep columns and a line feed, with no carriage return or tab in it
      // (every line of a file in the circulated form): handed out where it stands, after
      // one test of its columns.
      const char* start = data_ + pos_;
      if (start[kKeep] == '\n' && pos_ + kKeep < cr_ && pos_ + kKeep < tab_ &&
          !holds_line_feed(start)) {
        pos_ += kKeep + 1;
        ++line_;
        tab_in_line_ = false;
        cols = start;
        len = kKeep;
        return kLine;
      }
    }
    // Nearly every other line ends within the current block and within kKeep + 2 bytes
    // (a CR and the line feed): that line is taken with one bounded search.
    if (avail > kKeep + 2) {
      const char* start = data_ + pos_;
      const void* nl = std::memchr(start, '\n', kKeep + 2);
      std::size_t seg = kKeep + 2;  // no line feed in reach
      if (nl != nullptr) seg = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      std::size_t taken = seg + 1;  // the line and its ending
      if (pos_ + seg > cr_) {
        // A carriage return ends the line before any line feed (as in next_line_slow).
        seg = cr_ - pos_;
        taken = start[seg + 1] == '\n' ? seg + 2 : seg + 1;
        cr_ = next_of('\r', pos_ + taken);
      } else if (nl == nullptr) {
        cols = held_;
        return next_line_slow(held_, len);
      }
      tab_in_line_ = pos_ + seg > tab_;
      if (tab_in_line_) tab_ = next_of('\t', pos_ + taken);
      pos_ += taken;
      ++line_;
      if (seg >= kKeep) {
        cols = start;  // the kept columns stand in the block
        len = seg > kKeep ? kKeep + 1 : kKeep;
      } else {
        std::memcpy(held_, start, seg);
        std::memset(held_ + seg, ' ', kKeep - seg);
        cols = held_;
        len = static_cast<int>(seg);
      }
      return kLine;
    }
    cols = held_;
    return next_line_slow(held_, len);
  }

  // next_view, with the kKeep columns copied into cols.
  Result next_line(char (&cols)[kKeep], int& len) {
    const char* view = nullptr;
    const Result r = next_view(view, len);
    if (r == kLine) std::memcpy(cols, view, kKeep);
    return r;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Whether the kKeep bytes at p hold a line feed: sixteen bytes a step, without a call.
  static bool holds_line_feed(const char* p) {
    using Bytes = signed char __attribute__((vector_size(16)));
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

  Result next_line_slow(char (&cols)[kKeep], int& len);
  bool fill();  // the next block; false at end of file or error (err_ tells)
  bool fill_ahead();  // fill() from the read-ahead ring
  // Offset of the first byte c of the block at or after from; kNone when there is none.
  std::size_t next_of(char c, std::size_t from) const {
    if (from >= end_) return kNone;
    const void* p = std::memchr(data_ + from, c, end_ - from);
    return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - data_)
                        : kNone;
  }

  int fd_ = -1;
  std::string path_;
  Block buf_;
  // A regular file is read ahead on a thread of its own, started at the first block; other
  // files are read as their bytes come, so that a stop signal cuts a blocked read short.
  ReadAhead ahead_;
  bool first_block_ = true;      // no block read yet: whether to read ahead is still open
  const char* data_ = nullptr;   // the block the lines come from: buf_, or one of the ring's
  char held_[kKeep];             // a line that cannot be handed out where it stands
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // Found once per block, and again only when pos_ moves past them: the first carriage
  // return and the first tab at or after pos_.
  std::size_t cr_ = kNone;
  std::size_t tab_ = kNone;
  std::uint64_t line_ = 0;
  bool tab_in_line_ = false;
  bool eof_ = false;
  int err_ = 0;
  bool ranged_ = false;          // opened with open_range: left_ bytes remain to be read
  std::uint64_t left_ = 0;
  std::uint64_t block_at_ = 0;   // ranged: the byte of the file the block starts at
};

// Where the blocks of an output opened on a sink go in place of a descriptor: the check
// mode compares them with the input. take gets each block's bytes once, in order
// (records may be cut between two blocks); false, with errno set, fails the write.
class BlockSink {
 public:
  virtual bool take(const char* data, std::size_t n) = 0;

 protected:
  ~BlockSink() = default;
};

// A file written in blocks through one descriptor: what the output file and the scratch
// file share.
class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Takes the block now, so that opening allocates nothing; false when memory is short.
  bool reserve();
  bool is_open() const { return fd_ >= 0 || sink_ != nullptr; }
  bool identity(platform::FileId& id) const { return platform::id_of(fd_, id); }
  int fd() const { return fd_; }
  // Whether the open file is a regular file, whose writes end by themselves.
  bool regular() const {
    bool reg = false;
    return platform::is_regular(fd_, reg) && reg;
  }

  // n bytes of room at the end of the block, flushing first when needed; nullptr with
  // errno set when that flush fails. The bytes count as written once claimed.
  char* claim(std::size_t n) {
    if (end_ + n <= cap_) {
      char* p = blk_ + end_;
      end_ += n;
      return p;
    }
    return claim_slow(n);
  }
  // The room left in the block, for a caller that builds records there before it claims
  // them: room bytes at the pointer, valid until the next claim, append or flush; none
  // when the file is not open.
  char* hold(std::size_t& room) {
    room = is_open() && blk_ != nullptr ? cap_ - end_ : 0;
    return room > 0 ? blk_ + end_ : nullptr;
  }
  // Claims the first n bytes of what hold gave, as built there.
  void commit(std::size_t n) { end_ += n; }
  // n bytes of room when they fit into the block as it is, nullptr otherwise.
  char* room(std::size_t n) {
    if (end_ + n > cap_) return nullptr;
    char* p = blk_ + end_;
    end_ += n;
    return p;
  }
  bool append(const char* data, std::size_t n);
  // Writes the block out; false with errno set on failure, the bytes not written kept
  // in the block for a later flush.
  bool flush();
  bool close();  // flush, then close; false with errno set on failure
  // Closes without writing what the block holds (after a failed write, say).
  void abandon();

 protected:
  bool adopt(int fd);  // takes fd as the open file; false (errno kept) when fd < 0
  bool adopt(BlockSink& sink);  // the blocks go to sink; false when memory is short
  // Takes the ring of blocks for writing a regular file behind the record path; without
  // them, which is no failure, the file is written as the blocks fill.
  void reserve_ring() { (void)behind_.reserve(); }

  Block buf_;

 private:
  char* claim_slow(std::size_t n);
  bool pass_block();  // the block's bytes on their way out; false with errno set
  void own_block();   // back to the file's own block, empty

  int fd_ = -1;
  BlockSink* sink_ = nullptr;     // in place of fd_: where the blocks go
  char* blk_ = nullptr;           // the block being filled: buf_, or one of the ring's
  std::size_t cap_ = 0;           // its size
  std::size_t end_ = 0;           // the bytes the block holds for writing
  // With a ring, a regular file is written behind on a thread of its own from its second
  // block on; other files are written as the blocks fill.
  WriteBehind behind_;
  bool first_block_ = true;
};

// The output file, written in blocks.
class OutFile : public BlockFile {
 public:
  using BlockFile::reserve_ring;
  // Opens the file for writing, creating it when missing and keeping what it holds, so
  // that the caller can look at what it opened before anything is destroyed. A symbolic
  // link is followed, as a shell redirection follows it. False with errno set.
  bool open(std::string path);
  // Empties the open file when it is a regular file; a device or FIFO stays as it is.
  // False with errno set.
  bool truncate();
  // open, then truncate: the file created empty, an existing one replaced.
  bool create(std::string path);
  // Opens no file: the blocks go to sink, and name stands for the output in diagnostics.
  // False (errno ENOMEM) when memory is short for the block.
  bool open(BlockSink& sink, std::string name);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The scratch file: created fresh, then written and read back through one read-write
// descriptor for its whole life and never opened again by name, so that nothing put at
// its name meanwhile is read or written. Records go to it and come back through one
// block.
class ScratchFile : public BlockFile {
 public:
  // Removes whatever entry has the name (a link is removed, not followed), then creates
  // the file exclusively, read-write, mode 0600. An entry that cannot be removed (a
  // directory) makes it fail. False with errno set.
  bool create(const std::string& path);
  // Writes the block out and turns to reading from the first byte of the file.
  bool rewind();
  // The next n bytes of the file (at most a block), valid until the next call; nullptr
  // at its end (errno 0) or when a read fails (errno set).
  const char* read(std::size_t n);
  // Closes, and removes the entry named path when it is still this file: an entry that
  // someone else put at the name stays. False with errno set when the removal fails.
  bool remove(const std::string& path);

 private:
  std::size_t pos_ = 0;  // reading: the next byte of the block to hand out
  std::size_t got_ = 0;  // reading: the bytes of the block read from the file
};

}  // namespace sequr
