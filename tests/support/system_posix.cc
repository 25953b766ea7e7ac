// Test set-ups on POSIX systems.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/system.h"

namespace sequr::testing {

namespace {
using Action = struct sigaction;
}  // namespace

bool on_windows() { return false; }

// The final 1 makes setenv replace an existing value; with 0 the old one would stay.
void set_env(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

bool is_superuser() { return ::geteuid() == 0; }

const char* null_device() { return "/dev/null"; }

const char* full_device() { return ::access("/dev/full", W_OK) == 0 ? "/dev/full" : nullptr; }

bool make_symlink(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool make_socket(const std::string& path) {
  sockaddr_un addr{};
  // The path needs a byte for its terminating null as well, so a length equal to the size of
  // sun_path is already too long.
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  // Closing the descriptor does not remove the name that bind created, so the socket file remains
  // at path.
  return bound;
}

int status_as_other_user(int (*body)(const void* arg), const void* arg) {
  // Reserved for a failed change of user: a body that returns 125 is also reported as -1.
  constexpr int kNoUser = 125;  // the child could not leave root
  if (::geteuid() != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    // The groups go first, because after setuid the child no longer has the privilege to change
    // them. The child leaves through _exit, so it neither runs the parent's exit handlers nor
    // flushes its copied stdio buffers.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(kNoUser);
    }
    ::_exit(body(arg));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status) == kNoUser ? -1 : WEXITSTATUS(status);
}

bool make_unreadable(const std::string& path) { return ::chmod(path.c_str(), 0) == 0; }

bool owner_only(const std::string& path) {
  // lstat judges a symbolic link itself, not its target. The mask 0077 covers group and others:
  // mode 0600 passes, 0640 does not.
  struct stat sb;
  return ::lstat(path.c_str(), &sb) == 0 && (sb.st_mode & 0077) == 0;
}

bool replace_with_directory(int fd, const std::string& dir) {
  const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirfd < 0) return false;
  // dup2 closes what fd had open and makes it a second descriptor for the directory, so dirfd can
  // be closed afterwards.
  const bool moved = ::dup2(dirfd, fd) >= 0;
  ::close(dirfd);
  return moved;
}

char* page_before_hole(std::size_t& page) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return nullptr;
  page = static_cast<std::size_t>(page_size);
  // Mapping both pages at once makes them adjacent; unmapping the second then leaves a hole right
  // behind the first.
  void* map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  char* mem = static_cast<char*>(map);
  if (::munmap(mem + page, page) != 0) {
    ::munmap(mem, 2 * page);
    return nullptr;
  }
  return mem;
}

// Covers the first page only, since the second was given back when the hole was made.
void release_page(char* mem, std::size_t page) { ::munmap(mem, page); }

bool seek_to(int fd, std::uint64_t at) {
  const off_t off = static_cast<off_t>(at);
  return ::lseek(fd, off, SEEK_SET) == off;
}

bool disk_room(const std::string& path, std::uint64_t& bytes) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return false;
  // Counts allocated blocks, not length, so a sparse file can take less room than its size.
  bytes = static_cast<std::uint64_t>(sb.st_blocks) * 512;  // st_blocks counts 512-byte units
  return true;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit old{};
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return;
  old_limit_ = old.rlim_cur;
  rlimit limit = old;
  // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  // With a handler the write fails with EFBIG instead of the signal ending the process.
  auto* saved = new Action{};
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  ::sigaction(SIGXFSZ, &sa, saved);
  old_action_ = saved;
  // Set last, so after an early return the destructor has nothing to undo.
  active_ = true;
}

// The limit is restored before the signal action, so the handler stays in place for as long as the
// lowered limit can raise SIGXFSZ.
FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(old_limit_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto* saved = static_cast<Action*>(old_action_);
  ::sigaction(SIGXFSZ, saved, nullptr);
  delete saved;
}

}  // namespace sequr::testing
