// Block I/O on file descriptors: one read or write system call per block of 128 KiB, or
// of 512 KiB for a regular file read ahead or written behind through a ring of blocks.
#include "system/block_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "system/interrupt.h"
#include "system/platform.h"
#include "system/platform_check.h"

namespace sequr {

constexpr std::size_t kPageAlign = 4096;
static_assert(kBlockSize % kPageAlign == 0);

namespace {

// Blocks freed, kept for the next ones taken: workers that check file after file then
// take no new memory and make no system call for their blocks. One list for the process
// (a block is taken and freed once per file, not per record), never more than its
// threads have held at once.
class BlockCache {
 public:
  ~BlockCache() {
    for (char* p : kept_) platform::free_aligned(p);
  }
  char* take() {
    std::lock_guard lock(m_);
    if (kept_.empty()) return nullptr;
    char* p = kept_.back();
    kept_.pop_back();
    return p;
  }
  bool keep(char* p) {
    std::lock_guard lock(m_);
    if (kept_.size() == kept_.capacity()) return false;
    kept_.push_back(p);
    return true;
  }
  BlockCache() { kept_.reserve(kKept); }

 private:
  static constexpr std::size_t kKept = 64;
  std::mutex m_;
  std::vector<char*> kept_;
};

BlockCache& block_cache() {
  static BlockCache cache;
  return cache;
}

}  // namespace

void BlockFree::operator()(char* p) const {
  if (p != nullptr && !block_cache().keep(p)) platform::free_aligned(p);
}

Block new_block() {
  if (char* p = block_cache().take()) return Block(p);
  return Block(platform::alloc_aligned(kPageAlign, kBlockSize));
}

std::string path_of(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  name = name.substr(0, n);
  if (name.size() >= 2 && name[0] == '~' &&
      platform::path_separators().find(name[1]) != std::string_view::npos) {
    std::string path = platform::home_directory();
    if (!path.empty()) {
      path.append(name.substr(1));
      return path;
    }
  }
  return std::string(name);
}

// ---- InFile -------------------------------------------------------------------------

InFile::~InFile() { close(); }

namespace {

// A name holding a NUL byte designates no file: the system would open the name cut at
// that byte, which is not the name shown on the console.
bool nameable(const std::string& path) {
  if (path.find('\0') == std::string::npos) return true;
  errno = EINVAL;
  return false;
}

// Whether path can be opened now: it designates a file, and reserve() takes the memory
// the open needs (ENOMEM when it cannot). False with errno set.
template <typename Reserve>
bool ready_to_open(const std::string& path, Reserve reserve) {
  if (!nameable(path)) return false;
  if (reserve()) return true;
  errno = ENOMEM;
  return false;
}

// An open, tried again when a signal interrupts it unless the signal asks the run to stop
// (an open blocks on a FIFO until its other end is opened).
template <typename Open>
int open_fd(const std::string& path, Open open) {
  for (;;) {
    const int fd = open(path);
    if (fd >= 0 || errno != EINTR || stop_requested()) return fd;
  }
}

// Writes the end bytes of a block out, trying again when a signal interrupts a write
// unless the signal asks the run to stop; a write that a stop signal cut short after
// some bytes gives up too, since the rest would wait again (on a pipe whose reader has
// stopped reading, say). On failure (false, errno set) what was not written moves to
// the front of the block, so that a later flush writes it.
bool flush_block(int fd, char* buf, std::size_t& end) {
  std::size_t done = 0;
  while (done < end) {
    const std::ptrdiff_t n = platform::write(fd, buf + done, end - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      if (done == end || !stop_requested()) continue;
      errno = EINTR;  // cut short by a signal that asks the run to stop
    } else if (errno == EINTR && !stop_requested()) {
      continue;
    }
    const int e = errno;
    std::memmove(buf, buf + done, end - done);
    end -= done;
    errno = e;
    return false;
  }
  end = 0;
  return true;
}

}  // namespace

bool InFile::reserve() {
  if (!buf_) buf_ = new_block();
  return buf_ != nullptr;
}

bool InFile::open(const std::string& path) {
  close();
  if (!ready_to_open(path, [this] { return reserve(); })) return false;
  int fd = open_fd(path, platform::open_read);
  if (fd < 0) return false;
  bool dir = false;
  const bool stat_failed = !platform::is_directory(fd, dir);
  if (stat_failed || dir) {
    const int e = stat_failed ? errno : EISDIR;
    platform::close(fd);
    errno = e;
    return false;
  }
  fd_ = fd;
  path_ = path;
  first_block_ = true;
  data_ = buf_.get();
  pos_ = end_ = 0;
  cr_ = tab_ = kNone;
  line_ = 0;
  tab_in_line_ = false;
  eof_ = false;
  err_ = 0;
  ranged_ = false;
  block_at_ = 0;
  return true;
}

bool InFile::open_range(const std::string& path, std::uint64_t begin, std::uint64_t end,
                        std::uint64_t first_line) {
  if (!open(path)) return false;
  if (!platform::seek_to(fd_, begin)) {
    const int e = errno;
    close();
    errno = e;
    return false;
  }
  first_block_ = false;  // no read-ahead
  ranged_ = true;
  left_ = end > begin ? end - begin : 0;
  block_at_ = begin;
  line_ = first_line - 1;
  return true;
}

void InFile::close() {
  ahead_.stop();
  if (fd_ >= 0) platform::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;  // what the block still holds is no longer a line of the file
  cr_ = tab_ = kNone;
}

bool InFile::fill() {
  if (eof_ || err_ != 0 || fd_ < 0) return false;
  if (first_block_) {
    // Decided at the first block, not at the open: the file is then what the reads see.
    first_block_ = false;
    bool regular = false;
    if (ahead_.reserved() && platform::is_regular(fd_, regular) && regular) {
      (void)ahead_.start(fd_);  // without a thread the file is read as it comes
    }
  }
  if (ahead_.running()) return fill_ahead();
  data_ = buf_.get();
  if (ranged_) {
    block_at_ += end_;
    if (left_ == 0) {
      pos_ = end_ = 0;
      eof_ = true;
      return false;
    }
  }
  for (;;) {
    const std::size_t want = ranged_ && left_ < kBlockSize ? static_cast<std::size_t>(left_)
                                                           : kBlockSize;
    std::ptrdiff_t n = platform::read(fd_, buf_.get(), want);
    if (n > 0) {
      if (ranged_) left_ -= static_cast<std::uint64_t>(n);
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      // One search each per block: a block without a carriage return or a tab (every
      // block of most files) costs each line one comparison for each.
      cr_ = next_of('\r', 0);
      tab_ = next_of('\t', 0);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR || stop_requested()) {
      err_ = errno;
      return false;
    }
  }
}

bool InFile::fill_ahead() {
  std::size_t n = 0;
  const char* block = ahead_.next(n);
  if (block == nullptr) {
    data_ = buf_.get();
    pos_ = end_ = 0;
    if (errno != 0) {
      err_ = errno;
    } else {
      eof_ = true;
    }
    return false;
  }
  data_ = block;
  pos_ = 0;
  end_ = n;
  cr_ = next_of('\r', 0);  // as in fill()
  tab_ = next_of('\t', 0);
  return true;
}

InFile::Result InFile::next_line_slow(char (&cols)[kKeep], int& len) {
  if (pos_ == end_ && !fill()) {
    if (err_ != 0) {
      errno = err_;
      return kError;
    }
    return kEnd;
  }
  std::size_t kept = 0;
  std::size_t total = 0;  // length of the line so far
  tab_in_line_ = false;
  for (;;) {
    const char* start = data_ + pos_;
    std::size_t avail = end_ - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    std::size_t seg = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
    // A carriage return ends the line before any line feed (as in next_line).
    const bool cr_ends = pos_ + seg > cr_;
    if (cr_ends) seg = cr_ - pos_;
    if (kept < kKeep) {
      std::size_t take = std::min(seg, kKeep - kept);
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
      break;
    }
    if (nl) {
      ++pos_;
      break;
    }
    if (!fill()) {
      if (err_ != 0) {
        errno = err_;
        return kError;
      }
      break;  // a last line without a line feed is still a line
    }
  }
  std::memset(cols + kept, ' ', kKeep - kept);
  len = total > kKeep ? kKeep + 1 : static_cast<int>(kept);
  if (tab_ < pos_) tab_ = next_of('\t', pos_);  // the tab passed was in this block
  ++line_;
  return kLine;
}

// ---- BlockFile ----------------------------------------------------------------------

BlockFile::~BlockFile() { abandon(); }

bool BlockFile::reserve() {
  if (!buf_) buf_ = new_block();
  return buf_ != nullptr;
}

void BlockFile::own_block() {
  blk_ = buf_.get();
  cap_ = kBlockSize;
  end_ = 0;
}

bool BlockFile::adopt(int fd) {
  if (fd < 0) return false;
  fd_ = fd;
  own_block();
  first_block_ = true;
  return true;
}

bool BlockFile::adopt(BlockSink& sink) {
  if (!reserve()) {
    errno = ENOMEM;
    return false;
  }
  sink_ = &sink;
  own_block();
  return true;
}

bool BlockFile::pass_block() {
  if (sink_ != nullptr) {
    if (!sink_->take(blk_, end_)) return false;
    end_ = 0;
    return true;
  }
  if (behind_.running()) {
    char* next = behind_.pass(end_);
    if (next == nullptr) return false;
    blk_ = next;
    end_ = 0;
    return true;
  }
  if (!flush_block(fd_, blk_, end_)) return false;
  if (first_block_) {
    // From the second block on, a regular file is written behind; the file is then
    // what the first write went to.
    first_block_ = false;
    bool regular = false;
    if (behind_.reserved() && platform::is_regular(fd_, regular) && regular &&
        behind_.start(fd_)) {
      blk_ = behind_.first();
      cap_ = kRingBlockSize;
    }
  }
  return true;
}

char* BlockFile::claim_slow(std::size_t n) {
  if (!pass_block()) return nullptr;
  if (n > cap_) {
    errno = EINVAL;
    return nullptr;
  }
  end_ = n;
  return blk_;
}

bool BlockFile::append(const char* data, std::size_t n) {
  while (n > 0) {
    if (end_ == cap_ && !pass_block()) return false;
    std::size_t take = std::min(n, cap_ - end_);
    std::memcpy(blk_ + end_, data, take);
    end_ += take;
    data += take;
    n -= take;
  }
  return true;
}

bool BlockFile::flush() {
  if (sink_ != nullptr) return end_ == 0 || pass_block();
  if (behind_.running()) return pass_block() && behind_.drain();
  return flush_block(fd_, blk_, end_);
}

bool BlockFile::close() {
  if (sink_ != nullptr) {
    const bool passed = flush();
    abandon();
    return passed;
  }
  if (fd_ < 0) return true;
  bool ok = flush();
  int e = errno;
  behind_.stop();
  if (!platform::close(fd_) && ok) {
    ok = false;
    e = errno;
  }
  fd_ = -1;
  own_block();
  errno = e;
  return ok;
}

void BlockFile::abandon() {
  sink_ = nullptr;
  behind_.stop();
  if (fd_ >= 0) platform::close(fd_);
  fd_ = -1;
  own_block();
}

// ---- OutFile ------------------------------------------------------------------------

bool OutFile::open(std::string path) {
  abandon();
  if (!ready_to_open(path, [this] { return reserve(); })) return false;
  if (!adopt(open_fd(path, platform::open_write))) return false;
  path_ = std::move(path);
  return true;
}

bool OutFile::open(BlockSink& sink, std::string name) {
  abandon();
  if (!adopt(sink)) return false;
  path_ = std::move(name);
  return true;
}

bool OutFile::truncate() { return platform::truncate_regular(fd()); }

bool OutFile::create(std::string path) { return open(std::move(path)) && truncate(); }

// ---- ScratchFile --------------------------------------------------------------------

bool ScratchFile::create(const std::string& path) {
  abandon();
  if (!ready_to_open(path, [this] { return reserve(); })) return false;
  if (!platform::remove(path) && errno != ENOENT) return false;
  pos_ = got_ = 0;
  return adopt(open_fd(path, platform::create_private));
}

bool ScratchFile::rewind() {
  if (!flush() || !platform::seek_start(fd())) return false;
  pos_ = got_ = 0;
  return true;
}

const char* ScratchFile::read(std::size_t n) {
  if (got_ - pos_ < n) {
    // What is left of the block moves to its front, and reads fill the rest.
    std::memmove(buf_.get(), buf_.get() + pos_, got_ - pos_);
    got_ -= pos_;
    pos_ = 0;
    while (got_ < n) {
      const std::ptrdiff_t r = platform::read(fd(), buf_.get() + got_, kBlockSize - got_);
      if (r > 0) {
        got_ += static_cast<std::size_t>(r);
      } else if (r == 0) {
        errno = 0;
        return nullptr;
      } else if (errno != EINTR || stop_requested()) {
        return nullptr;
      }
    }
  }
  const char* p = buf_.get() + pos_;
  pos_ += n;
  return p;
}

bool ScratchFile::remove(const std::string& path) {
  if (!is_open()) return true;
  platform::FileId ours;
  platform::FileId named;
  const bool same = platform::id_of(fd(), ours) && platform::entry_id_of(path, named) &&
                    ours == named;
  abandon();  // closed first: some systems cannot remove a file that is open
  // A file already gone is what the removal wants.
  return !same || platform::remove(path) || errno == ENOENT;
}

}  // namespace sequr
