// The block reader under the input file's lines: one read system call per block of
// 128 KiB, or of 512 KiB for a regular file read ahead through a ring of blocks.
#include "system/in_file.h"

#include <cerrno>

#include "system/interrupt.h"

namespace sequr {

BlockReader::~BlockReader() { close(); }

bool BlockReader::reserve() {
  if (!buf_) buf_ = new_block();
  return buf_ != nullptr;
}

bool BlockReader::open(const std::string& path, int folder, std::size_t leaf_at) {
  close();
  path_ = path;
  failure_ = {path_, "open", open_check(path_, reserve())};
  if (failure_) return false;
  const platform::Got got = folder >= 0 ? platform::open_read_in(folder, path_.c_str() + leaf_at)
                                        : platform::open_read(path_);
  if (!got.ok()) {
    failure_.err = got.err;
    return false;
  }
  const int fd = static_cast<int>(got.n);
  // One look at the file tells what it is and gives its stamp.
  const bool stat_failed = !platform::facts_of(fd, facts_);
  if (stat_failed || facts_.kind == platform::Kind::kFolder) {
    failure_.err = stat_failed ? errno : EISDIR;
    platform::close(fd);
    return false;
  }
  fd_ = fd;
  failure_ = {};
  first_block_ = true;
  data_ = buf_.get();
  pos_ = end_ = 0;
  cr_ = tab_ = kNone;
  line_ = 0;
  tab_in_line_ = false;
  eof_ = false;
  ranged_ = false;
  block_at_ = 0;
  read_ = 0;
  return true;
}

bool BlockReader::open_range(const std::string& path, std::uint64_t begin, std::uint64_t end,
                             std::uint64_t first_line) {
  return open(path) && reposition(begin, end, first_line);
}

bool BlockReader::reposition(std::uint64_t begin, std::uint64_t end, std::uint64_t first_line) {
  ahead_.stop();
  if (!platform::seek_to(fd_, begin)) {
    failure_ = {path_, "open", errno};
    close();
    return false;
  }
  first_block_ = false;  // no read-ahead
  ranged_ = true;
  eof_ = false;
  failure_ = {};
  data_ = buf_.get();
  pos_ = end_ = 0;
  cr_ = tab_ = kNone;
  tab_in_line_ = false;
  left_ = end > begin ? end - begin : 0;
  block_at_ = begin;
  line_ = first_line - 1;
  return true;
}

bool BlockReader::still(const platform::FileStamp& same) {
  platform::FileStamp now;
  const bool known = stamp(now);  // failure_ set when not
  if (known && now == same) return true;
  if (known) failure_ = {path_, "read", platform::kChanged};
  close();
  return false;
}

bool BlockReader::open_same(const std::string& path, const platform::FileStamp& same) {
  return open(path) && still(same);
}

bool BlockReader::open_range_same(const std::string& path, std::uint64_t begin, std::uint64_t end,
                                  std::uint64_t first_line, const platform::FileStamp& same) {
  return open_range(path, begin, end, first_line) && still(same);
}

bool BlockReader::stamp(platform::FileStamp& stamp) {
  if (fd_ < 0) {
    failure_ = {path_, "stat", EBADF};
    return false;
  }
  stamp = {facts_.id, facts_.size, facts_.modified};
  return true;
}

bool BlockReader::identity(platform::FileId& id) {
  if (platform::id_of(fd_, id)) return true;
  failure_ = {path_, "stat", errno};
  return false;
}

void BlockReader::close() {
  ahead_.stop();
  if (fd_ >= 0) platform::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;  // what the block still holds is no longer a line of the file
  cr_ = tab_ = kNone;
}

// One search each per block: a block without a carriage return or a tab (every block
// of most files) costs each line one comparison for each.
void BlockReader::took(const char* block, std::size_t n, const ReadAhead::Marks& marks) {
  data_ = block;
  pos_ = 0;
  end_ = n;
  static_assert(ReadAhead::kNotFound == kNone);
  cr_ = marks.cr;
  tab_ = marks.tab;
}

bool BlockReader::fill() {
  if (eof_ || failure_ || fd_ < 0) return false;
  if (stop_requested()) {
    failure_ = {path_, "read", platform::kStopped};
    return false;
  }
  if (first_block_) {
    // Decided at the first block, not at the open: the file is then what the reads see.
    first_block_ = false;
    bool regular = false;
    if (ahead_.reserved() && platform::is_regular(fd_, regular) && regular) {
      (void)ahead_.start(fd_);  // without a thread the file is read as it comes
    }
  }
  if (ahead_.running()) return fill_ahead();
  std::size_t want = kBlockSize;
  if (ranged_) {
    block_at_ += end_;
    if (left_ < want) want = static_cast<std::size_t>(left_);
    if (want == 0) {
      data_ = buf_.get();
      pos_ = end_ = 0;
      eof_ = true;
      return false;
    }
  }
  const platform::Got got = platform::read(fd_, buf_.get(), want);
  if (got.n > 0) {
    const auto n = static_cast<std::uint64_t>(got.n);
    if (ranged_) left_ -= n;
    read_ += n;
    // A regular file read up to the size its open found, by a read that came short: its
    // end, without a read more to be told so.
    eof_ = !ranged_ && n < want && facts_.kind == platform::Kind::kRegular && read_ == facts_.size;
    const auto bytes = static_cast<std::size_t>(got.n);
    took(buf_.get(), bytes, ReadAhead::marks_of(buf_.get(), bytes));
    return true;
  }
  data_ = buf_.get();
  pos_ = end_ = 0;
  if (!got.ok()) {
    failure_ = {path_, "read", got.err};
  } else if (ranged_ && left_ > 0) {
    failure_ = {path_, "read", platform::kChanged};  // the file is shorter than it was
  } else {
    eof_ = true;
  }
  return false;
}

bool BlockReader::fill_ahead() {
  std::size_t n = 0;
  ReadAhead::Marks marks;
  int err = 0;
  const char* block = ahead_.next(n, marks, err);
  if (block != nullptr) {
    took(block, n, marks);
    return true;
  }
  data_ = buf_.get();
  pos_ = end_ = 0;
  if (err != 0) {
    failure_ = {path_, "read", err};
  } else {
    eof_ = true;
  }
  return false;
}

}  // namespace sequr
