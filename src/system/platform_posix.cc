// The system interface on POSIX systems.
#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "system/platform.h"
#include "system/platform_shared.h"

namespace sequr::platform {
namespace {

FileId id_from(const struct stat& sb) {
  return {static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
}

using shared::retried;

// A descriptor that is not blocking has no room for now: poll waits until it has (or
// its reader has gone, which the next write tells), and 0 bytes count as written.
ssize_t wait_writable(int fd) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLOUT;
  return ::poll(&p, 1, -1) < 0 ? -1 : 0;
}

}  // namespace

Got open_read(const std::string& path) {
  return retried([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
}

int open_folder(const std::string& path) {
  const Got got = retried([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  return got.ok() ? static_cast<int>(got.n) : -1;
}

Got open_read_in(int folder, const char* name) {
  return retried([&] { return ::openat(folder, name, O_RDONLY | O_CLOEXEC); });
}

Got open_write(const std::string& path) {
  return retried([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); });
}

Got create_private(const std::string& path) {
  return retried([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
}

Got read(int fd, char* buf, std::size_t n) {
  return retried([&] { return ::read(fd, buf, n); });
}

Got write(int fd, const char* buf, std::size_t n) {
  return retried([&] {
    const ssize_t w = ::write(fd, buf, n);
    return w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? wait_writable(fd) : w;
  });
}

bool size_of(int fd, std::uint64_t& size) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  size = static_cast<std::uint64_t>(sb.st_size);
  return true;
}

bool seek_to(int fd, std::uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool truncate_to(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool seek_start(int fd) { return seek_to(fd, 0); }

bool truncate_regular(int fd) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  // An empty file is left alone: a file system may take a file truncated to nothing for
  // one being replaced and write it all back when it is closed, which costs a new output
  // file as much time as writing it.
  return !S_ISREG(sb.st_mode) || sb.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

bool close(int fd) { return ::close(fd) == 0; }

bool remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string_view path_separators() { return "/"; }

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string home_directory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

std::string_view separator_after(std::string_view dir) {
  return !dir.empty() && dir.back() == '/' ? "" : "/";
}

NameKind kind_of(const std::string& path) {
  struct stat sb;
  if (::lstat(path.c_str(), &sb) != 0) return {Kind::kUnknown, 0, errno};
  const bool link = S_ISLNK(sb.st_mode);
  if (link && ::stat(path.c_str(), &sb) != 0) return {Kind::kUnknown, 0, errno};
  if (S_ISREG(sb.st_mode)) {
    return {link ? Kind::kLinkToRegular : Kind::kRegular, static_cast<std::uint64_t>(sb.st_size),
            0};
  }
  if (S_ISDIR(sb.st_mode)) return {link ? Kind::kLinkToFolder : Kind::kFolder, 0, 0};
  return {Kind::kOther, 0, 0};
}

namespace {

// What a listing's entry type tells; a link, or a file system that does not say, is
// left to kind_of.
Kind listed_kind(unsigned char type) {
  switch (type) {
    case DT_REG: return Kind::kRegular;
    case DT_DIR: return Kind::kFolder;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK: return Kind::kOther;
    default: return Kind::kUnknown;
  }
}

}  // namespace

int list_folder(const std::string& dir, std::vector<Listed>& entries) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back({e->d_name, listed_kind(e->d_type)});
  }
  ::closedir(d);
  return err;
}

bool id_of(int fd, FileId& id) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  id = id_from(sb);
  return true;
}

bool id_of(const std::string& path, FileId& id) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return false;
  id = id_from(sb);
  return true;
}

bool entry_id_of(const std::string& path, FileId& id) {
  struct stat sb;
  if (::lstat(path.c_str(), &sb) != 0) return false;
  id = id_from(sb);
  return true;
}

bool is_directory(int fd, bool& dir) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  dir = S_ISDIR(sb.st_mode);
  return true;
}

bool is_regular(int fd, bool& reg) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  reg = S_ISREG(sb.st_mode);
  return true;
}

Link link_target(const std::string& path, std::string& target) {
  struct stat sb;
  if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) return Link::kNone;
  target.assign(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return Link::kUnreadable;
  target.resize(static_cast<std::size_t>(n));
  return Link::kLink;
}

Lock lock_exclusive(int fd) {
  // A record lock, which file systems shared over a network also keep.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of the file, however far it grows
  if (::fcntl(fd, F_SETLK, &whole) == 0) return Lock::kTaken;
  return errno == EACCES || errno == EAGAIN ? Lock::kHeld : Lock::kFailed;
}

bool wait_writable(int fd, int ms) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLOUT;
  return ::poll(&p, 1, ms) == 1 && (p.revents & POLLOUT) != 0;
}

namespace {

FileFacts facts_from(const struct stat& sb) {
  FileFacts f;
  f.id = id_from(sb);
  f.kind = S_ISREG(sb.st_mode)   ? Kind::kRegular
           : S_ISDIR(sb.st_mode) ? Kind::kFolder
                                 : Kind::kOther;
  f.links = static_cast<std::uint64_t>(sb.st_nlink);
  f.size = static_cast<std::uint64_t>(sb.st_size);
  f.modified = static_cast<std::int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  f.mode = static_cast<std::uint32_t>(sb.st_mode & 07777);
  f.owner = static_cast<std::uint64_t>(sb.st_uid);
  f.group = static_cast<std::uint64_t>(sb.st_gid);
  return f;
}

// A process that may not give a file away (EPERM) keeps it its own, or its group only.
bool take_owner(int fd, const FileFacts& from) {
  const auto uid = static_cast<uid_t>(from.owner);
  const auto gid = static_cast<gid_t>(from.group);
  if (::fchown(fd, uid, gid) == 0) return true;
  if (errno != EPERM) return false;
  return ::fchown(fd, static_cast<uid_t>(-1), gid) == 0 || errno == EPERM;
}

}  // namespace

bool facts_of(int fd, FileFacts& facts) {
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  facts = facts_from(sb);
  return true;
}

bool facts_of(const std::string& path, FileFacts& facts) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return false;
  facts = facts_from(sb);
  return true;
}

Got open_update(const std::string& path) {
  // No O_CREAT: a name gone meanwhile is not made again; O_NOCTTY: a terminal swapped in
  // becomes no controlling terminal.
  return retried([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); });
}

Got create_new(const std::string& path) {
  return retried([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
}

// The owner first: a change of owner clears the set-user and set-group bits.
bool take_facts(int fd, const FileFacts& from) {
  return take_owner(fd, from) && ::fchmod(fd, static_cast<mode_t>(from.mode)) == 0;
}

Lock lock_for_replacement(int fd) {
#ifdef F_OFD_SETLK
  // An open-file lock: the check's own readers of the file, opened and closed meanwhile,
  // would release a record lock; it refuses a record lock of another run as that refuses it.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return Lock::kTaken;
  if (errno == EACCES || errno == EAGAIN) return Lock::kHeld;
  if (errno != EINVAL) return Lock::kFailed;  // EINVAL: a kernel without them
#endif
  return lock_exclusive(fd);
}

bool sync(int fd) { return ::fsync(fd) == 0; }

bool start_write_back(int fd, std::uint64_t offset, std::uint64_t n) {
#ifdef __linux__
  return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(n),
                           SYNC_FILE_RANGE_WRITE) == 0;
#else
  (void)offset;
  (void)n;
  return ::fcntl(fd, F_GETFD) != -1;  // no such call: the final sync writes it all
#endif
}

bool reserve_room(int fd, std::uint64_t offset, std::uint64_t n) {
#ifdef __linux__
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) ==
         0;
#else
  (void)fd;
  (void)offset;
  (void)n;
  errno = EOPNOTSUPP;  // the writes take their room as they come
  return false;
#endif
}

bool drop_cached(int fd, std::uint64_t offset, std::uint64_t n) {
#ifdef POSIX_FADV_DONTNEED
  const int err =
      ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
  if (err == 0) return true;
  errno = err;  // the advice gives its error number as its value
  return false;
#else
  (void)offset;
  (void)n;
  return ::fcntl(fd, F_GETFD) != -1;  // no such advice: the cache ages the pages out
#endif
}

bool sync_volume(int fd, bool& covers) {
#ifdef __linux__
  covers = true;
  return ::syncfs(fd) == 0;
#else
  covers = false;
  return sync(fd);
#endif
}

bool flushes_volumes() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

bool sync_volume_at(const std::string& folder, bool& covers) {
  covers = false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = sync_volume(fd, covers);
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

bool can_rename_over_open() { return true; }

bool rename_over(const std::string& from, const std::string& to, bool sync_folder) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  if (!sync_folder) return true;
  const std::size_t slash = to.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);  // some file systems cannot sync a directory: the rename stands
    ::close(fd);
  }
  return true;
}

bool local_date(std::time_t t, int& year, int& month, int& day) {
  tzset();  // localtime_r need not look at TZ by itself
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return false;
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  return true;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What the stop handler sends the worker threads it cuts short: a signal nothing else
// here uses, whose handler does nothing but interrupt the call the thread is blocked in.
constexpr int kWakeSignal = SIGURG;

void (*stop_handler)(int) = nullptr;
// The stop signals come to the thread that installed the handler only (the others block
// them), which is also the one that joins the workers: a thread the handler signals has
// not been joined.
shared::CutShortSlots<pthread_t> cut_short;

void on_wake(int) {}

void on_stop(int sig) {
  const int saved = errno;
  stop_handler(sig);
  cut_short.wake_all([](pthread_t t) { ::pthread_kill(t, kWakeSignal); });
  errno = saved;
}

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocked calls come back interrupted
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_stop_handler(void (*handler)(int)) {
  stop_handler = handler;
  catch_signal(kWakeSignal, on_wake);
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    catch_signal(sig, on_stop);
  }
}

int cut_short_on_stop() {
  block_stop_signals();
  return cut_short.take([](pthread_t& t) {
    t = ::pthread_self();
    return true;
  });
}

void no_longer_cut_short(int slot) { cut_short.give_back(slot); }

void restore_and_raise(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool standard_descriptors_valid() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got < 0) return false;
    if (got != fd) {
      const bool moved = ::dup2(got, fd) == fd;
      ::close(got);
      if (!moved) return false;
    }
  }
  return true;
}

char* alloc_aligned(std::size_t align, std::size_t n) {
  return static_cast<char*>(std::aligned_alloc(align, n));
}

void free_aligned(char* p) { std::free(p); }

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void give_back_blocks_from(std::size_t bytes) {
#ifdef __GLIBC__
  // A fixed threshold: the allocator would otherwise raise it to the largest block freed.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

// The process's affinity mask where the system keeps one (so that taskset and container
// limits count), else the processors online.
int usable_cores() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int descriptor_limit() {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
      lim.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
    return INT_MAX;
  }
  return static_cast<int>(lim.rlim_cur);
}

}  // namespace sequr::platform
