// Files written in large blocks, the output and scratch files record by record, and the
// blocks they and the input file (in_file.h) share. No routine here ends the run:
// failures come back as values (failure()) naming the file, the operation and the
// system's error number, and the caller reports them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "system/block_ring.h"
#include "system/failure.h"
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

// Whether path may be opened now: 0 when the name can designate a file and the memory is
// reserved, else EINVAL (a name holding a NUL byte, which the system would cut there) or
// ENOMEM.
int open_check(const std::string& path, bool reserved);

// Where the blocks of an output opened on a sink go in place of a descriptor: the check
// mode compares them with the input. take gets each block's bytes once, in order
// (records may be cut between two blocks).
class BlockSink {
 public:
  virtual void take(const char* data, std::size_t n) = 0;

 protected:
  ~BlockSink() = default;
};

// A file written in blocks through one descriptor, or handed to a sink: what the output
// file and the scratch file share.
class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Takes the block now, so that opening allocates nothing; false when memory is short.
  bool reserve();
  bool is_open() const { return fd_ >= 0 || sink_ != nullptr; }
  // The identity of the open file; false when the system cannot tell ("stat").
  bool identity(platform::FileId& id) { return platform::id_of(fd_, id) || failed("stat", errno); }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Whether the open file is a regular file, whose writes end by themselves.
  bool regular() const {
    bool reg = false;
    return platform::is_regular(fd_, reg) && reg;
  }
  // What failed last: "create", "write", "read", "delete" or "stat", with the file's path.
  const Failure& failure() const { return failure_; }

  // n bytes of room at the end of the block, flushing first when needed; nullptr when
  // that flush fails. The bytes count as written once claimed.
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
  // Writes the block out (to a sink: hands it on; written behind: hands it to the
  // writer and waits until every block handed on is written); false on failure. Written
  // directly, the bytes not written stay in the block for a later flush.
  bool flush();
  bool close();  // flush, then close; false on failure
  // Flushes, ends the writing behind and gives back the memory of the blocks, the file
  // staying open (to be synced, say); nothing more can be written to it. False on
  // failure.
  bool finish_writing();
  // Closes without writing what the block holds (after a failed write, say).
  void abandon();

 protected:
  // After a failed write the file is cut back to a whole number of units (its records).
  explicit BlockFile(std::size_t unit) : unit_(unit) {}
  // Takes the descriptor that got opened for the file at path; false (failure_ set, op
  // being op) when the open failed.
  bool adopt(const platform::Got& got, const std::string& path, std::string_view op);
  // The blocks go to sink, name standing for the file in diagnostics; false ("create",
  // ENOMEM) when memory is short for the block.
  bool adopt(BlockSink& sink, const std::string& name);
  // Takes the ring of blocks for writing a regular file behind the record path; without
  // them, which is no failure, the file is written as the blocks fill.
  void reserve_ring() { (void)behind_.reserve(); }
  // The file's blocks written behind are sent on to the disk as they are written
  // (WriteBehind::start), for a file that is synced once it is whole.
  void write_back_early() { write_back_ = true; }
  bool failed(std::string_view op, int err);  // failure_ set; false

  Block buf_;
  std::string path_;

 private:
  char* claim_slow(std::size_t n);
  // The block's bytes on their way out (whole: all of them; else those up to its last
  // page of the file, the rest beginning the next block); false on failure.
  bool pass_block(bool whole);
  std::size_t to_page_end() const;
  // The first n bytes of the block written out, what is not written moving to the front
  // of the block; false on failure.
  bool write_block(std::size_t n);
  void own_block();  // back to the file's own block, empty
  void cut_back();   // after a failed write: the file cut to whole units
  // Once written behind: the room set aside past the file's end given back, the file cut
  // to the size it has.
  void give_back_room();

  int fd_ = -1;
  BlockSink* sink_ = nullptr;  // in place of fd_: where the blocks go
  char* blk_ = nullptr;        // the block being filled: buf_, or one of the ring's
  std::size_t cap_ = 0;        // its size
  std::size_t end_ = 0;        // the bytes the block holds for writing
  // With a ring, a regular file is written behind on a thread of its own from its second
  // block on; other files are written as the blocks fill.
  WriteBehind behind_;
  bool first_block_ = true;
  bool write_back_ = false;
  std::uint64_t block_at_ = 0;  // the byte of the file the block starts at
  std::size_t unit_ = 1;
  bool write_failed_ = false;
  Failure failure_;
};

// The output file, written in blocks of whole records of record_bytes each: after a
// failed write a regular file is cut back to its last whole record.
class OutFile : public BlockFile {
 public:
  explicit OutFile(std::size_t record_bytes = 1) : BlockFile(record_bytes) {}
  using BlockFile::reserve_ring;
  // Opens the file for writing, creating it when missing and keeping what it holds, so
  // that the caller can look at what it opened before anything is destroyed. A symbolic
  // link is followed, as a shell redirection follows it. False on failure ("create").
  bool open(std::string path);
  // Empties the open file when it is a regular file; a device or FIFO stays as it is.
  // False on failure ("create").
  bool truncate();
  // open, then truncate: the file created empty, an existing one replaced.
  bool create(std::string path);
  // Opens no file: the blocks go to sink, and name stands for the output in diagnostics.
  // False ("create", ENOMEM) when memory is short for the block.
  bool open(BlockSink& sink, std::string name);
};

// The scratch file: created fresh, then written and read back through one read-write
// descriptor for its whole life and never opened again by name, so that nothing put at
// its name meanwhile is read or written. Records go to it and come back through one
// block.
class ScratchFile : public BlockFile {
 public:
  // Removes whatever entry has the name (a link is removed, not followed), then creates
  // the file exclusively, read-write, mode 0600. An entry that cannot be removed (a
  // directory) makes it fail. False on failure ("create").
  bool create(const std::string& path);
  // Writes the block out ("write") and turns to reading from the first byte of the file
  // ("read").
  bool rewind();
  // The next n bytes of the file (at most a block), valid until the next call; nullptr
  // at its end (no failure) or when a read fails ("read").
  const char* read(std::size_t n);
  // Closes, and removes the entry named path when it is still this file: an entry that
  // someone else put at the name stays. False when the removal fails ("delete").
  bool remove(const std::string& path);

 private:
  std::size_t pos_ = 0;  // reading: the next byte of the block to hand out
  std::size_t got_ = 0;  // reading: the bytes of the block read from the file
};

}  // namespace sequr
