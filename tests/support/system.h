// The set-ups of tests that differ between systems: environment variables, devices,
// links, FIFOs, permissions, file-size limits. One source per system implements them;
// what a system cannot make is reported as not made, and the test that needs it skips
// with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sequr::testing {

// Whether the tests run on Windows, where names may also use "\" and "~\" starts from
// the home directory.
bool on_windows();

// Sets the variable name to value, or removes it when value is nullptr.
void set_env(const char* name, const char* value);

// Whether the process may read and write any file (root on POSIX).
bool is_superuser();

// The device that swallows writes and reads as empty.
const char* null_device();
// A device every write to fails with ENOSPC; nullptr where there is none.
const char* full_device();

// A symbolic link at path to target; false when it cannot be made here.
bool make_symlink(const std::string& target, const std::string& path);
// A FIFO at path; false where the system has none.
bool make_fifo(const std::string& path);
// A socket bound to path, left there when the socket is closed; false where the system
// cannot make one.
bool make_socket(const std::string& path);
// Takes every permission from the file; false where that does not stop reading it.
bool make_unreadable(const std::string& path);
// Runs body(arg) in a child process under a user without privileges, and returns its
// exit status (128 and the signal when a signal ended it); -1 when the tests do not run
// as root or no such child can be had (body asks nothing of the parent's threads).
int status_as_other_user(int (*body)(const void* arg), const void* arg);
// Whether no one but the file's owner has any access to it.
bool owner_only(const std::string& path);
// Replaces the descriptor fd by one open on the directory dir; false where a directory
// cannot be opened as a descriptor to read.
bool replace_with_directory(int fd, const std::string& dir);

// Two pages of memory, the second unmapped: a read through the first page's end fails.
// Returns the first page (its size in page) or nullptr where /proc/self/mem is not the
// way to read this process's memory. Freed by release_page.
char* page_before_hole(std::size_t& page);
void release_page(char* mem, std::size_t page);
// Moves the descriptor to the byte at.
bool seek_to(int fd, std::uint64_t at);
// The room the file at path takes on its disk, in bytes; false where the system does not
// tell.
bool disk_room(const std::string& path, std::uint64_t& bytes);

// A file-size limit for the test process while it is in scope, so that a write beyond
// it fails with EFBIG as on a full disk, the bytes before the limit staying in the file.
// Not active where the system has no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::uint64_t old_limit_ = 0;
  void* old_action_ = nullptr;
};

}  // namespace sequr::testing
