// Every call the program makes to the operating system, behind one small interface: files
// by descriptor, folders, the identity of files, the local date, the stop signals, the
// standard descriptors and page-aligned blocks. One source file per system implements
// it. Names are bytes in UTF-8 on Windows, as the system holds them on POSIX. The calls
// that open, read or write, list a folder or tell what a name is return their error
// number as a value; the others return false with errno set. A system without errno
// values of its own maps its errors to them. An interrupted open, read or write is tried
// again inside the platform file, the one place that tests for it, unless a stop was
// requested: it then fails with kStopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace sequr::platform {

// ---- Files by descriptor ------------------------------------------------------------

// The error number of a call that a stop request cut short: no system's own number.
inline constexpr int kStopped = -1;

// The error number of a read that found the file other than it was when first read (a
// range of it cut short, or another file at its name): no system's own number either.
inline constexpr int kChanged = -2;

// What an open, read or write did: n the descriptor opened or the bytes moved, and err
// 0; or n -1 and err the system's error number (kStopped when a stop request cut the
// call short).
struct Got {
  std::ptrdiff_t n = 0;
  int err = 0;
  bool ok() const { return err == 0; }
};

// Opens an existing file for reading from its start.
Got open_read(const std::string& path);
// A folder held open, so that the files in it are opened by their names within it and
// the system looks up one name, not each folder of the path again: its descriptor, or
// -1 when it cannot be opened or the system opens no file so (files are then opened by
// their paths). Closed with close.
int open_folder(const std::string& path);
// Opens the existing file name (a name within the folder, no separator) in the folder
// open at folder for reading from its start, as open_read opens the file's path.
Got open_read_in(int folder, const char* name);
// Opens a file for writing, creating it (readable and writable by all, as the umask
// allows) when missing and keeping what it holds; a symbolic link is followed.
Got open_write(const std::string& path);
// Creates a new file, read-write and readable by its owner only; fails when any entry
// (a link included, which is not followed) has the name.
Got create_private(const std::string& path);

// One read or write (the bytes done may be fewer than n). A write to a non-blocking
// descriptor that has no room waits until it has, and then reports 0 bytes done.
Got read(int fd, char* buf, std::size_t n);
Got write(int fd, const char* buf, std::size_t n);
// The size of the file open at fd; false (errno set) when the system cannot tell.
bool size_of(int fd, std::uint64_t& size);
// Cuts the regular file open at fd back to size bytes.
bool truncate_to(int fd, std::uint64_t size);
// Moves to the first byte of the file.
bool seek_start(int fd);
// Moves fd to byte offset of the file; false with errno set.
bool seek_to(int fd, std::uint64_t offset);
// Empties the file when it is a regular file; a device or FIFO stays as it is.
bool truncate_regular(int fd);
bool close(int fd);
// Removes the entry named path (a link itself, not its target).
bool remove(const std::string& path);

// ---- Names -------------------------------------------------------------------------

// The characters that end a directory's part of a path: "/", and on Windows also the backslash.
std::string_view path_separators();
// Whether a path (such as a link's target) starts from a root rather than from the
// directory it stands in.
bool is_absolute(std::string_view path);
// The directory a name beginning with "~" and a separator is taken relative to: HOME,
// and on Windows USERPROFILE when HOME is not set; "" when there is none.
std::string home_directory();
// The separator a walk puts between the folder name dir and a name in it: none when dir
// ends in a separator (or, on Windows, is a drive alone), so that a walked name uses the
// separator its folder's name already does: on Windows a backslash when dir holds
// backslashes only, else "/".
std::string_view separator_after(std::string_view dir);

// ---- Folders ------------------------------------------------------------------------

// What a name is. A link to anything but a regular file or a folder (a device, say) is
// kOther, as its target is; kUnknown is nothing at the name, or what cannot be told (a
// link whose target is missing, a loop of links).
enum class Kind { kUnknown, kRegular, kFolder, kLinkToRegular, kLinkToFolder, kOther };

// The kind of what path names and, for a regular file or a link to one, its size; err
// the system's error number when the kind is kUnknown, else 0.
struct NameKind {
  Kind kind = Kind::kUnknown;
  std::uint64_t size = 0;
  int err = 0;
};
NameKind kind_of(const std::string& path);

// An entry of a folder, as the listing tells it without a look at the entry itself: a
// folder (not a link to one), a regular file (not a link to one), kOther, or kUnknown
// when the listing does not tell (a link among them; kind_of tells then).
struct Listed {
  std::string name;
  Kind kind = Kind::kUnknown;
};
// The entries of the folder dir, "." and ".." left out, in the order the system gives
// them; 0, or the system's error number when the folder cannot be listed whole.
int list_folder(const std::string& dir, std::vector<Listed>& entries);

// ---- What files are -----------------------------------------------------------------

// Identifies a file on the system: two names or descriptors designate the same file
// exactly when their identities are equal.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

bool id_of(int fd, FileId& id);
// What tells that a file is still the one read before: its identity, size and time of
// last change (as facts_of gives them). Two readings see the same file while its stamps
// are equal.
struct FileStamp {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t changed = 0;  // the time of its last change, in the system's own units
  bool operator==(const FileStamp&) const = default;
};
// The identity of the file path names, links followed.
bool id_of(const std::string& path, FileId& id);
// The identity of the entry path names itself: a link is not followed.
bool entry_id_of(const std::string& path, FileId& id);
// Whether fd is a directory, in dir; false when the system cannot tell.
bool is_directory(int fd, bool& dir);
// Whether fd is a regular file, whose reads and writes end by themselves (a FIFO's or a
// terminal's may wait for ever), in reg; false when the system cannot tell.
bool is_regular(int fd, bool& reg);
// What path names, links not followed: a symbolic link (its target then in target), a
// link whose target cannot be read, or anything else (also nothing at all).
enum class Link { kNone, kLink, kUnreadable };
Link link_target(const std::string& path, std::string& target);

// Takes an exclusive lock on the whole of the regular file fd, without waiting; it holds
// until the run closes fd. kHeld when another process holds a lock on the file; kFailed,
// errno set, when the file's system cannot lock it.
enum class Lock { kTaken, kHeld, kFailed };
Lock lock_exclusive(int fd);
// Waits at most ms milliseconds until a write to fd can go ahead without waiting (a
// regular file always can; a pipe or terminal when it takes bytes again). False when it
// cannot in that time, or the system cannot tell.
bool wait_writable(int fd, int ms);

// ---- Replacing a file whole --------------------------------------------------------

// What a file is and holds, as far as replacing it whole goes.
struct FileFacts {
  FileId id;
  Kind kind = Kind::kOther;   // kRegular, kFolder or kOther (a FIFO, device or socket)
  std::uint64_t links = 1;    // the names (hard links) the file has
  std::uint64_t size = 0;     // bytes
  std::int64_t modified = 0;  // the time of its last change, in the system's units
  std::uint32_t mode = 0;     // POSIX: the permission bits; Windows: the attributes
  std::uint64_t owner = 0;    // POSIX: user and group; 0 elsewhere
  std::uint64_t group = 0;
  bool operator==(const FileFacts&) const = default;
};
bool facts_of(int fd, FileFacts& facts);
// The facts of the file path names, links followed.
bool facts_of(const std::string& path, FileFacts& facts);
// Opens an existing file for reading and writing, creating nothing.
Got open_update(const std::string& path);
// Creates a new file for reading and writing; fails when any entry (a link included)
// has the name. POSIX: readable and writable by its owner only, until take_facts;
// Windows: the access its directory gives.
Got create_new(const std::string& path);
// Gives the file open at fd the permission bits (Windows: the attributes) of from, and
// its owner and group where the process may set them (where it may not, the file keeps
// its own, which is no failure).
bool take_facts(int fd, const FileFacts& from);
// Takes the lock lock_exclusive takes, or one that either refuses the other, on the
// regular file fd without waiting, until fd is closed: closing other descriptors of the
// file does not release it (where POSIX has open-file locks; elsewhere it does), and it
// keeps no other descriptor from reading the file. kHeld and kFailed as lock_exclusive.
Lock lock_for_replacement(int fd);
// Writes what the system holds of the file open at fd out to its disk.
bool sync(int fd);
// Starts writing bytes offset to offset + n of the file open at fd out to its disk,
// without waiting for the disk, so that a later sync finds little left to write (and the
// disk writes while the file is still being made). Where the system has no such call it
// does nothing. False (errno set) when the system refuses it.
bool start_write_back(int fd, std::uint64_t offset, std::uint64_t n);
// Sets aside room on the disk for bytes offset to offset + n of the file open at fd, its
// size left as it is, so that the writes that come there find their room already taken
// and cost the file system less. Room past the end of the file stays taken until the file
// is cut to its size (truncate_to). Where the system has no such call it does nothing.
// False (errno set) when the system or the file system refuses it.
bool reserve_room(int fd, std::uint64_t offset, std::uint64_t n);
// Tells the system that bytes offset to offset + n of the file open at fd will not be
// read again: the pages it holds of them and need not write may go, making room for
// others. Where the system has no such call it does nothing. False (errno set) when the
// system refuses it.
bool drop_cached(int fd, std::uint64_t offset, std::uint64_t n);
// Writes what the system holds of every file of fd's file system out to its disk, where
// the system can do that in one call (true in covers); else as sync(fd), covers false.
bool sync_volume(int fd, bool& covers);
// Whether sync_volume flushes a whole file system in one call here: then a file
// written but closed is flushed through any other descriptor of its file system.
bool flushes_volumes();
// The same through the folder at path, for a name put in place after the last flush
// that covered it; false (errno set) when the folder cannot be opened or the flush failed.
bool sync_volume_at(const std::string& folder, bool& covers);
// Whether a file may be renamed over while a descriptor of this process holds it open
// (false on Windows, where that descriptor is closed first).
bool can_rename_over_open();
// Puts the file named from in the place of the file named to, replacing it in one step
// (Windows: written through to the disk). With sync_folder (POSIX) the directory is then
// synced, as far as it can be, so that the new name lasts; without, a later flush of
// the file system (sync_volume) makes it last.
bool rename_over(const std::string& from, const std::string& to, bool sync_folder = true);

// ---- The process --------------------------------------------------------------------

// The program's arguments, argv[0] first: on POSIX argv as it is; on Windows the wide
// command line, each argument in UTF-8 (argv, in the ANSI code page, only when the
// system cannot give it).
std::vector<std::string> arguments(int argc, char** argv);

// The calendar date of t in the process's time zone (TZ); false when the system cannot
// convert t.
bool local_date(std::time_t t, int& year, int& month, int& day);

// Installs handler for SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C and Ctrl-Break),
// so that a read or write blocked on a terminal or pipe is cut short. A signal the
// process was started with ignored stays ignored.
void install_stop_handler(void (*handler)(int));
// A write to a pipe whose reader has left, or past the file-size limit, fails as a
// value instead of ending the process (SIGPIPE and SIGXFSZ ignored).
void ignore_write_signals();
// Restores the default action of signal sig, then raises it.
void restore_and_raise(int sig);
// The stop signals go to the record path's thread: a helper thread calls this first.
void block_stop_signals();
// A worker thread whose blocked opens, reads and writes a stop cuts short, as it cuts
// those of the thread that installed the stop handler: the worker calls cut_short_on_stop
// at its start (which also keeps the stop signals from coming to it), and
// no_longer_cut_short with what it gave before it ends. At most kCutShortThreads at a
// time; one more is not cut short (-1).
inline constexpr int kCutShortThreads = 64;
int cut_short_on_stop();
void no_longer_cut_short(int slot);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on the null device,
// so that no file the run opens takes its number. False when one cannot be opened.
bool standard_descriptors_valid();

// A block of n bytes aligned to align (a power of two dividing n); nullptr when memory
// is short. Freed by free_aligned.
char* alloc_aligned(std::size_t align, std::size_t n);
void free_aligned(char* p);

// Memory blocks of bytes or more are taken from the system and given back to it when
// freed, whatever was freed before, so that the blocks many threads take and free in
// turn are not kept by the allocator (where the allocator lets it be told; else nothing).
void give_back_blocks_from(std::size_t bytes);

// The processors the process may run on now (its affinity, where the system has one);
// at least 1.
int usable_cores();
// The descriptors the process may hold open at once (its soft limit, where the system
// sets one; at most INT_MAX).
int descriptor_limit();

}  // namespace sequr::platform
