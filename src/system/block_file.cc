// Block output on file descriptors: one write system call per block of 128 KiB, or of
// 512 KiB for a regular file written behind through a ring of blocks.
#include "system/block_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "system/platform.h"
#include "system/write_all.h"

namespace sequr {

static_assert(kBlockSize % kPageAlign == 0);

namespace {

// Blocks freed, kept for the next ones taken: workers that check file after file then
// take no new memory and make no system call for their blocks. One list for the process
// (a block is taken and freed once per file, not per record), never more than its
// threads have held at once.
class BlockCache {
 public:
  BlockCache() { kept_.reserve(kKept); }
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

namespace {

// The operation a failed write of the block, or a failed close, names.
constexpr std::string_view kWrite = "write";

}  // namespace

int open_check(const std::string& path, bool reserved) {
  // A name holding a NUL byte designates no file: the system would open the name cut at
  // that byte, which is not the name shown on the console.
  if (path.find('\0') != std::string::npos) return EINVAL;
  return reserved ? 0 : ENOMEM;
}

// ---- BlockFile ----------------------------------------------------------------------

BlockFile::~BlockFile() { abandon(); }

bool BlockFile::reserve() {
  if (!buf_) buf_ = new_block();
  return buf_ != nullptr;
}

void BlockFile::own_block() {
  blk_ = buf_.get();
  cap_ = blk_ != nullptr ? kBlockSize : 0;  // a file whose blocks are given back takes no bytes
  end_ = 0;
}

bool BlockFile::failed(std::string_view op, int err) {
  failure_ = {path_, op, err};
  return false;
}

bool BlockFile::adopt(const platform::Got& got, const std::string& path, std::string_view op) {
  path_ = path;
  failure_ = {};
  write_failed_ = false;
  if (!got.ok()) return failed(op, got.err);
  fd_ = static_cast<int>(got.n);
  own_block();
  first_block_ = true;
  block_at_ = 0;
  return true;
}

bool BlockFile::adopt(BlockSink& sink, const std::string& name) {
  path_ = name;
  failure_ = {};
  write_failed_ = false;
  if (!reserve()) return failed("create", ENOMEM);
  sink_ = &sink;
  own_block();
  return true;
}

// On failure what was not written moves to the front of the block too, so that a later
// flush writes it.
bool BlockFile::write_block(std::size_t n) {
  const platform::Got w = write_all(fd_, blk_, n);
  const std::size_t done = static_cast<std::size_t>(w.n);
  block_at_ += done;
  if (done < end_) std::memmove(blk_, blk_ + done, end_ - done);  // none: maybe no block
  end_ -= done;
  if (w.ok()) return true;
  write_failed_ = true;
  return failed(kWrite, w.err);
}

// The bytes of the block up to its last page boundary of the file, or all of them when
// it crosses none: a write that begins or ends inside a page costs the system more.
std::size_t BlockFile::to_page_end() const {
  const std::uint64_t page_end = (block_at_ + end_) / kPageAlign * kPageAlign;
  return page_end > block_at_ ? static_cast<std::size_t>(page_end - block_at_) : end_;
}

bool BlockFile::pass_block(bool whole) {
  if (sink_ != nullptr) {
    sink_->take(blk_, end_);
    end_ = 0;
    return true;
  }
  const std::size_t n = whole ? end_ : to_page_end();
  if (behind_.running()) {
    int err = 0;
    char* next = behind_.pass(n, err);
    if (next == nullptr) {
      write_failed_ = true;
      return failed(kWrite, err);
    }
    // The thread only reads the first n bytes: the rest may be read here meanwhile.
    std::memcpy(next, blk_ + n, end_ - n);
    blk_ = next;
    block_at_ += n;
    end_ -= n;
    return true;
  }
  if (!write_block(n)) return false;
  if (first_block_) {
    // From the second block on, a regular file is written behind; the file is then
    // what the first write went to.
    first_block_ = false;
    if (behind_.reserved() && regular() && behind_.start(fd_, block_at_, write_back_) == 0) {
      std::memcpy(behind_.first(), blk_, end_);
      blk_ = behind_.first();
      cap_ = kRingBlockSize;
    }
  }
  return true;
}

char* BlockFile::claim_slow(std::size_t n) {
  // What the block keeps back for the next one, less than a page, leaves room for the
  // claim.
  if (!pass_block(n + kPageAlign > cap_)) return nullptr;
  if (end_ + n > cap_) {
    failed(kWrite, EINVAL);
    return nullptr;
  }
  char* p = blk_ + end_;
  end_ += n;
  return p;
}

bool BlockFile::append(const char* data, std::size_t n) {
  while (n > 0) {
    if (end_ == cap_ && !pass_block(false)) return false;
    std::size_t take = std::min(n, cap_ - end_);
    std::memcpy(blk_ + end_, data, take);
    end_ += take;
    data += take;
    n -= take;
  }
  return true;
}

bool BlockFile::flush() {
  if (sink_ != nullptr) return pass_block(true);
  if (!behind_.running()) return write_block(end_);
  if (!pass_block(true)) return false;
  const int err = behind_.drain();
  if (err == 0) return true;
  write_failed_ = true;
  return failed(kWrite, err);
}

void BlockFile::give_back_room() {
  std::uint64_t size = 0;
  if (behind_.reserved_room() && platform::size_of(fd_, size)) {
    (void)platform::truncate_to(fd_, size);  // advice only, as the room was
  }
}

void BlockFile::cut_back() {
  std::uint64_t size = 0;
  if (!write_failed_ || unit_ <= 1 || !regular() || !platform::size_of(fd_, size)) return;
  if (size % unit_ != 0) (void)platform::truncate_to(fd_, size - size % unit_);
}

bool BlockFile::close() {
  if (sink_ != nullptr) {
    pass_block(true);
    sink_ = nullptr;
    own_block();
    return true;
  }
  if (fd_ < 0) return true;
  bool ok = flush();
  behind_.stop();
  cut_back();
  give_back_room();
  if (!platform::close(fd_) && ok) ok = failed(kWrite, errno);
  fd_ = -1;
  own_block();
  return ok;
}

bool BlockFile::finish_writing() {
  if (sink_ != nullptr || fd_ < 0) return close();
  const bool ok = flush();
  behind_.stop();
  give_back_room();
  behind_.release();
  buf_.reset();
  own_block();
  return ok;
}

void BlockFile::abandon() {
  sink_ = nullptr;
  behind_.stop();
  if (fd_ >= 0) {
    cut_back();
    give_back_room();
    platform::close(fd_);
  }
  fd_ = -1;
  own_block();
}

// ---- OutFile ------------------------------------------------------------------------

bool OutFile::open(std::string path) {
  abandon();
  const int err = open_check(path, reserve());
  if (err != 0) return adopt({-1, err}, path, "create");
  return adopt(platform::open_write(path), path, "create");
}

bool OutFile::open(BlockSink& sink, std::string name) {
  abandon();
  return adopt(sink, name);
}

bool OutFile::truncate() { return platform::truncate_regular(fd()) || failed("create", errno); }

bool OutFile::create(std::string path) { return open(std::move(path)) && truncate(); }

// ---- ScratchFile --------------------------------------------------------------------

bool ScratchFile::create(const std::string& path) {
  abandon();
  pos_ = got_ = 0;
  int err = open_check(path, reserve());
  if (err == 0 && !platform::remove(path) && errno != ENOENT) err = errno;
  if (err != 0) return adopt({-1, err}, path, "create");
  return adopt(platform::create_private(path), path, "create");
}

bool ScratchFile::rewind() {
  if (!flush()) return false;
  if (!platform::seek_start(fd())) return failed("read", errno);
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
      const platform::Got r = platform::read(fd(), buf_.get() + got_, kBlockSize - got_);
      if (!r.ok()) {
        failed("read", r.err);
        return nullptr;
      }
      if (r.n == 0) return nullptr;  // the end of the file: no failure
      got_ += static_cast<std::size_t>(r.n);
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
  const bool same =
      platform::id_of(fd(), ours) && platform::entry_id_of(path, named) && ours == named;
  abandon();  // closed first: some systems cannot remove a file that is open
  // A file already gone is what the removal wants.
  return !same || platform::remove(path) || errno == ENOENT || failed("delete", errno);
}

}  // namespace sequr
