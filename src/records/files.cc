// Block I/O on file descriptors: one read or write system call per block of 128 KiB.
#include "records/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sequr {

constexpr std::size_t kPageAlign = 4096;
static_assert(kBlockSize % kPageAlign == 0);

void BlockFree::operator()(char* p) const { std::free(p); }

Block new_block() {
  auto* p = static_cast<char*>(std::aligned_alloc(kPageAlign, kBlockSize));
  if (p == nullptr) throw std::bad_alloc();
  return Block(p);
}

std::string path_of(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  name = name.substr(0, n);
  if (name.size() >= 2 && name[0] == '~' && name[1] == '/') {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
      std::string path = home;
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

}  // namespace

bool InFile::open(const std::string& path, Endings endings) {
  close();
  if (!nameable(path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat sb;
  const bool stat_failed = ::fstat(fd, &sb) != 0;  // sb is only looked at when filled
  if (stat_failed || S_ISDIR(sb.st_mode)) {
    const int e = stat_failed ? errno : EISDIR;
    ::close(fd);
    errno = e;
    return false;
  }
  if (!buf_) buf_ = new_block();
  fd_ = fd;
  path_ = path;
  pos_ = end_ = 0;
  cr_ = tab_ = kNone;
  endings_ = endings;
  line_ = 0;
  tab_in_line_ = false;
  eof_ = false;
  err_ = 0;
  return true;
}

void InFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;  // what the block still holds is no longer a line of the file
  cr_ = tab_ = kNone;
}

bool InFile::fill() {
  if (eof_ || err_ != 0 || fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.get(), kBlockSize);
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      // One search each per block: a block without a carriage return or a tab (every
      // block of most files) costs each line one comparison for each.
      cr_ = next_cr(0);
      tab_ = next_of('\t', 0);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      err_ = errno;
      return false;
    }
  }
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
  bool last_cr = false;   // kLineFeed: the line so far ends in a carriage return
  tab_in_line_ = false;
  for (;;) {
    const char* start = buf_.get() + pos_;
    std::size_t avail = end_ - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    std::size_t seg = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
    // kAll: a carriage return ends the line before any line feed (as in next_line).
    const bool cr_ends = pos_ + seg > cr_;
    if (cr_ends) seg = cr_ - pos_;
    if (kept < kKeep) {
      std::size_t take = std::min(seg, kKeep - kept);
      std::memcpy(cols + kept, start, take);
      kept += take;
    }
    if (seg > 0) {
      last_cr = start[seg - 1] == '\r';
      total += seg;
    }
    if (pos_ + seg > tab_) tab_in_line_ = true;
    pos_ += seg;
    if (cr_ends) {
      ++pos_;
      cr_ = next_cr(pos_);
      // A line feed right after the carriage return belongs to the same ending, also
      // when it begins the next block. A failed read is told at the next call.
      if ((pos_ < end_ || fill()) && buf_[pos_] == '\n') ++pos_;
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
  if (last_cr) {  // only in kLineFeed: the CR belongs to the line ending
    if (total <= kKeep) --kept;
    --total;
  }
  std::memset(cols + kept, ' ', kKeep - kept);
  len = total > kKeep ? kKeep + 1 : static_cast<int>(kept);
  if (tab_ < pos_) tab_ = next_of('\t', pos_);  // the tab passed was in this block
  ++line_;
  return kLine;
}

// ---- OutFile ------------------------------------------------------------------------

OutFile::~OutFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutFile::create(const std::string& path, bool exclusive) {
  if (fd_ >= 0) abandon();
  if (!nameable(path)) return false;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, exclusive ? 0600 : 0666);
  if (fd < 0) return false;
  if (!buf_) buf_ = new_block();
  fd_ = fd;
  path_ = path;
  end_ = 0;
  return true;
}

char* OutFile::claim_slow(std::size_t n) {
  if (!flush()) return nullptr;
  if (n > kBlockSize) {
    errno = EINVAL;
    return nullptr;
  }
  end_ = n;
  return buf_.get();
}

bool OutFile::append(const char* data, std::size_t n) {
  while (n > 0) {
    if (end_ == kBlockSize && !flush()) return false;
    std::size_t take = std::min(n, kBlockSize - end_);
    std::memcpy(buf_.get() + end_, data, take);
    end_ += take;
    data += take;
    n -= take;
  }
  return true;
}

bool OutFile::flush() {
  std::size_t done = 0;
  while (done < end_) {
    ssize_t n = ::write(fd_, buf_.get() + done, end_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      std::memmove(buf_.get(), buf_.get() + done, end_ - done);
      end_ -= done;
      errno = e;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  end_ = 0;
  return true;
}

bool OutFile::close() {
  if (fd_ < 0) return true;
  bool ok = flush();
  int e = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  fd_ = -1;
  end_ = 0;
  errno = e;
  return ok;
}

void OutFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  end_ = 0;
}

}  // namespace sequr
