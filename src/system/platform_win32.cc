// The system interface on Windows. Descriptors are those of the C runtime, each over a
// handle the Win32 calls use directly, so no text-mode translation ever touches a byte:
// files are read and written as they are, as on POSIX. Names are UTF-8 in the program
// (the arguments are taken from the wide command line) and UTF-16 for the system: every
// call on a name is a wide-character one, so that any name the file system holds opens.
// Win32 errors are mapped to the errno values the POSIX side reports, so that the
// diagnostics read alike.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <shellapi.h>
#include <winioctl.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "system/interrupt.h"
#include "system/platform.h"
#include "system/platform_shared.h"

namespace sequr::platform {
namespace {

// ---- Errors and names ---------------------------------------------------------------

int errno_of(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:  // a file where a directory of the path should be
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:  // a pipe whose reader has left, as Wine reports it
      return EPIPE;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK: return ESPIPE;
    default: return EINVAL;
  }
}

// Sets errno from GetLastError; returns what the failing call should.
template <typename T>
T failed(T value) {
  errno = errno_of(GetLastError());
  return value;
}

// The code point of the UTF-8 sequence at name[i], i moved past it; false when the bytes
// there are no shortest UTF-8 form of a code point.
bool decode(std::string_view name, std::size_t& i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(name[k]); };
  const unsigned char b = byte(i);
  const std::size_t len = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 0;
  if (len == 0 || name.size() - i < len) return false;
  c = len == 1 ? b : b & (0x7fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return false;
    c = c << 6 | (byte(i + k) & 0x3fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  i += len;
  return c >= kLeast[len] && c <= 0x10ffff;
}

// The UTF-16 form of a name in UTF-8; false (errno EINVAL) when it holds bytes that are
// not UTF-8. A surrogate on its own, in the three bytes narrow gives it, comes back as
// it was, so that every name a listing gives opens.
bool widen(std::string_view name, std::wstring& wide) {
  wide.clear();
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    if (!decode(name, i, c)) {
      errno = EINVAL;
      return false;
    }
    if (c < 0x10000) {
      wide += static_cast<wchar_t>(c);
    } else {
      c -= 0x10000;
      wide += static_cast<wchar_t>(0xd800 + (c >> 10));
      wide += static_cast<wchar_t>(0xdc00 + (c & 0x3ff));
    }
  }
  return true;
}

// The UTF-8 form of a name in UTF-16; a surrogate that is not one of a pair (a name may
// hold one) is written as a code point of its own.
std::string narrow(const wchar_t* wide, std::size_t count) {
  std::string name;
  for (std::size_t i = 0; i < count;) {
    char32_t c = static_cast<char16_t>(wide[i++]);
    const auto low = [&] { return i < count && wide[i] >= 0xdc00 && wide[i] < 0xe000; };
    if (c >= 0xd800 && c < 0xdc00 && low()) {
      c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<char16_t>(wide[i++]) - 0xdc00u);
    }
    const auto put = [&](char32_t bits) { name += static_cast<char>(bits); };
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xc0 | c >> 6);
      put(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      put(0xe0 | c >> 12);
      put(0x80 | (c >> 6 & 0x3f));
      put(0x80 | (c & 0x3f));
    } else {
      put(0xf0 | c >> 18);
      put(0x80 | (c >> 12 & 0x3f));
      put(0x80 | (c >> 6 & 0x3f));
      put(0x80 | (c & 0x3f));
    }
  }
  return name;
}

bool is_dir_name(const std::wstring& wide) {
  const DWORD attr = GetFileAttributesW(wide.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The errno of a failed open of wide: a directory at the name is EISDIR, as POSIX says
// when one is opened for writing (Windows denies access to it).
int open_errno(const std::wstring& wide) {
  const DWORD err = GetLastError();
  if (err == ERROR_ACCESS_DENIED && is_dir_name(wide)) return EISDIR;
  return errno_of(err);
}

// Every open shares reading, writing and removal with other openers, as a POSIX file is.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor of the runtime over the handle h, which it then owns; -1 when h is
// invalid (errno set from the open that gave it).
int adopt(HANDLE h, const std::wstring& wide) {
  if (h == INVALID_HANDLE_VALUE) {
    errno = open_errno(wide);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

// The handle under fd, or nullptr with errno EBADF.
HANDLE open_handle(int fd) {
  const HANDLE h = handle_of(fd);
  if (valid(h)) return h;
  errno = EBADF;
  return nullptr;
}

// The bytes one read or write moves at most: a DWORD count, kept to 1 GiB.
DWORD chunk(std::size_t n) {
  constexpr DWORD kMax = DWORD{1} << 30;
  return n > kMax ? kMax : static_cast<DWORD>(n);
}

// The stop request that Ctrl-C brings, seen by the calls a console read cuts short.
volatile LONG ctrl_c_seen = 0;
void (*stop_handler)(int) = nullptr;
// The thread that installed the handler, the one the run reads and writes on.
HANDLE run_thread = nullptr;
// The worker threads a stop cuts short as well. A handle is kept until its slot is
// filled again, since the console's thread may still cancel through it.
shared::CutShortSlots<HANDLE> cut_short;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&ctrl_c_seen, 1);
  if (stop_handler != nullptr) stop_handler(SIGINT);
  // Ctrl-C comes on a thread of its own: a read or write blocked on a pipe or console is
  // cut short, as a signal makes it return EINTR on POSIX.
  if (run_thread != nullptr) CancelSynchronousIo(run_thread);
  cut_short.wake_all([](HANDLE t) { CancelSynchronousIo(t); });
  return TRUE;  // the run ends by itself, as after a caught signal on POSIX
}

// A console read that Ctrl-C cuts short comes back empty or aborted, possibly before the
// console's own thread has run the handler: it is given a moment to.
bool cut_short_by_ctrl_c() {
  if (stop_handler == nullptr) return false;
  for (int i = 0; i < 50 && ctrl_c_seen == 0; ++i) Sleep(10);
  return ctrl_c_seen != 0;
}

// ---- Identities ---------------------------------------------------------------------

bool id_of_handle(HANDLE h, FileId& id, bool* dir = nullptr) {
  if (GetFileType(h) != FILE_TYPE_DISK) {
    // A console, pipe or the null device: no volume; one identity per kind, so that, as
    // with a POSIX device, the same kind on both sides counts as the same file.
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return failed(false);
    id = {~std::uint64_t{0}, type};
    if (dir != nullptr) *dir = false;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return failed(false);
  id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  if (dir != nullptr) *dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// The identity of what path names, opened without access to its contents (which also
// opens a directory); flags adds FILE_FLAG_OPEN_REPARSE_POINT to take a link itself.
bool id_of_name(const std::string& path, FileId& id, DWORD flags) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  const HANDLE h = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed(false);
  const bool ok = id_of_handle(h, id);
  const int e = errno;
  CloseHandle(h);
  errno = e;
  return ok;
}

// The layout of the reparse data of a symbolic link or a junction.
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkRelative = 1;

// ---- Dates --------------------------------------------------------------------------

// The civil date of a day counted from 1 January 1970 (proleptic Gregorian calendar).
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

// ---- Files by descriptor ------------------------------------------------------------

namespace {

int open_as(const std::string& path, DWORD access, DWORD disposition) {
  std::wstring wide;
  if (!widen(path, wide)) return -1;
  return adopt(CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr),
               wide);
}

// A call cut short (a console read that Ctrl-C ends comes back so) sets EINTR.
using shared::retried;

int create_private_fd(const std::string& path);
std::ptrdiff_t read_once(int fd, char* buf, std::size_t n);
std::ptrdiff_t write_once(int fd, const char* buf, std::size_t n);

}  // namespace

Got open_read(const std::string& path) {
  return retried([&] { return open_as(path, GENERIC_READ, OPEN_EXISTING); });
}

// Files are opened by their paths here.
int open_folder(const std::string&) { return -1; }

Got open_read_in(int, const char*) { return {-1, ENOSYS}; }

Got open_write(const std::string& path) {
  return retried([&] { return open_as(path, GENERIC_WRITE, OPEN_ALWAYS); });
}

Got create_private(const std::string& path) {
  return retried([&] { return create_private_fd(path); });
}

Got read(int fd, char* buf, std::size_t n) {
  return retried([&] { return read_once(fd, buf, n); });
}

Got write(int fd, const char* buf, std::size_t n) {
  return retried([&] { return write_once(fd, buf, n); });
}

bool size_of(int fd, std::uint64_t& size) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  LARGE_INTEGER got{};
  if (!GetFileSizeEx(h, &got)) return failed(false);
  size = static_cast<std::uint64_t>(got.QuadPart);
  return true;
}

bool seek_to(int fd, std::uint64_t offset) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return failed(false);
  return true;
}

bool truncate_to(int fd, std::uint64_t size) {
  if (!seek_to(fd, size)) return false;
  if (!SetEndOfFile(open_handle(fd))) return failed(false);
  return true;
}

namespace {

int create_private_fd(const std::string& path) {
  std::wstring wide;
  if (!widen(path, wide)) return -1;
  // A security descriptor whose one entry gives the owner (the process's user) all
  // access, not merged with what the directory would pass on.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return failed(-1);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size != 0 ? size : 1);
  const bool got_user = GetTokenInformation(token, TokenUser, user.data(), size, &size);
  const DWORD token_err = GetLastError();
  CloseHandle(token);
  if (!got_user) {
    errno = errno_of(token_err);
    return -1;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::vector<unsigned char> acl_bytes(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                       GetLengthSid(sid));
  auto* acl = reinterpret_cast<ACL*>(acl_bytes.data());
  SECURITY_DESCRIPTOR sd;
  if (!InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return failed(-1);
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  // CREATE_NEW fails on any entry at the name, a link included.
  return adopt(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr),
               wide);
}

std::ptrdiff_t read_once(int fd, char* buf, std::size_t n) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return -1;
  const DWORD want = chunk(n);
  DWORD got = 0;
  if (!ReadFile(h, buf, want, &got, nullptr)) {
    const DWORD err = GetLastError();
    if ((err == ERROR_OPERATION_ABORTED || GetFileType(h) == FILE_TYPE_CHAR || ctrl_c_seen) &&
        cut_short_by_ctrl_c()) {
      errno = EINTR;
      return -1;
    }
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;  // the writer is gone
    errno = err == ERROR_ACCESS_DENIED && GetFileType(h) == FILE_TYPE_DISK ? EBADF : errno_of(err);
    return -1;
  }
  if (got == 0 && want > 0 && (GetFileType(h) == FILE_TYPE_CHAR || ctrl_c_seen) &&
      cut_short_by_ctrl_c()) {
    errno = EINTR;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t write_once(int fd, const char* buf, std::size_t n) {
  const HANDLE h = open_handle(fd);
  DWORD done = 0;
  if (h == nullptr) return -1;
  if (WriteFile(h, buf, chunk(n), &done, nullptr)) return static_cast<std::ptrdiff_t>(done);
  const DWORD err = GetLastError();
  errno = err == ERROR_OPERATION_ABORTED && cut_short_by_ctrl_c() ? EINTR : errno_of(err);
  return -1;
}

}  // namespace

bool seek_start(int fd) { return seek_to(fd, 0); }

bool truncate_regular(int fd) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return failed(false);
  // An empty file is left alone, as on POSIX.
  if (size.QuadPart == 0) return true;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return failed(false);
  return true;
}

bool close(int fd) { return _close(fd) == 0; }

bool remove(const std::string& path) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD err = GetLastError();
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (err == ERROR_ACCESS_DENIED && attr != INVALID_FILE_ATTRIBUTES) {
    // A link to a directory is removed as a directory entry; a directory itself is
    // refused as POSIX refuses to unlink one.
    if ((attr & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && RemoveDirectoryW(wide.c_str())) {
        return true;
      }
      errno = EISDIR;
      return false;
    }
    // A read-only file goes as on POSIX, where only the directory's permission counts.
    if ((attr & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(wide.c_str(), attr & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      if (DeleteFileW(wide.c_str())) return true;
      const DWORD again = GetLastError();
      SetFileAttributesW(wide.c_str(), attr);
      errno = errno_of(again);
      return false;
    }
  }
  errno = errno_of(err);
  return false;
}

// ---- Names --------------------------------------------------------------------------

std::string_view path_separators() { return "/\\"; }

bool is_absolute(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':';  // a drive letter
}

std::string home_directory() {
  for (const wchar_t* var : {L"HOME", L"USERPROFILE"}) {
    const wchar_t* dir = _wgetenv(var);
    if (dir != nullptr && *dir != L'\0') return narrow(dir, std::wcslen(dir));
  }
  return {};
}

std::string_view separator_after(std::string_view dir) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return "";
  if (dir.size() == 2 && dir[1] == ':') return "";  // a drive alone
  const bool back_only = dir.find('\\') != std::string_view::npos && dir.find('/') == dir.npos;
  return back_only ? "\\" : "/";
}

// ---- Folders ------------------------------------------------------------------------

namespace {

// Whether the entry with attributes attr and reparse tag tag is a symbolic link or a
// junction, as link_target reads them; other reparse points (deduplicated or cloud
// files) are what they hold.
bool is_link(DWORD attr, DWORD tag) {
  return (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The reparse tag of the entry at wide, 0 when it has none to be read.
DWORD reparse_tag(const std::wstring& wide) {
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileW(wide.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
}

// What a link at wide leads to, opened through it without access to its contents.
NameKind link_kind(const std::wstring& wide) {
  const HANDLE h = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {Kind::kUnknown, 0, errno_of(GetLastError())};
  NameKind k{Kind::kOther, 0, 0};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    k.kind = Kind::kOther;
  } else if (!GetFileInformationByHandle(h, &info)) {
    k = {Kind::kUnknown, 0, errno_of(GetLastError())};
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    k.kind = Kind::kLinkToFolder;
  } else {
    k = {Kind::kLinkToRegular, std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, 0};
  }
  CloseHandle(h);
  return k;
}

}  // namespace

NameKind kind_of(const std::string& path) {
  std::wstring wide;
  if (!widen(path, wide)) return {Kind::kUnknown, 0, EINVAL};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return {Kind::kUnknown, 0, errno_of(GetLastError())};
  }
  const DWORD attr = data.dwFileAttributes;
  if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link(attr, reparse_tag(wide))) {
    return link_kind(wide);
  }
  if ((attr & FILE_ATTRIBUTE_DIRECTORY) != 0) return {Kind::kFolder, 0, 0};
  return {Kind::kRegular, std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow, 0};
}

int list_folder(const std::string& dir, std::vector<Listed>& entries) {
  std::wstring pattern;
  if (!widen(dir, pattern)) return EINVAL;
  pattern += separator_after(dir).empty() ? L"*" : L"\\*";
  WIN32_FIND_DATAW data;
  const HANDLE h =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? 0 : errno_of(err);  // a drive's empty root
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD attr = data.dwFileAttributes;
    Kind kind = Kind::kRegular;
    if (is_link(attr, data.dwReserved0)) {
      kind = Kind::kUnknown;
    } else if ((attr & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      kind = Kind::kFolder;
    }
    entries.push_back({narrow(name.data(), name.size()), kind});
  } while (FindNextFileW(h, &data));
  const DWORD err = GetLastError();
  FindClose(h);
  return err == ERROR_NO_MORE_FILES ? 0 : errno_of(err);
}

// ---- What files are -----------------------------------------------------------------

bool id_of(int fd, FileId& id) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  return id_of_handle(h, id);
}

bool id_of(const std::string& path, FileId& id) { return id_of_name(path, id, 0); }

bool entry_id_of(const std::string& path, FileId& id) {
  return id_of_name(path, id, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool is_directory(int fd, bool& dir) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  FileId id;
  return id_of_handle(h, id, &dir);
}

bool is_regular(int fd, bool& reg) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  // A file on a disk, not a console, pipe or device; and not a directory.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    reg = false;
    return true;
  }
  bool dir = false;
  FileId id;
  if (!id_of_handle(h, id, &dir)) return false;
  reg = !dir;
  return true;
}

Link link_target(const std::string& path, std::string& target) {
  std::wstring wide;
  if (!widen(path, wide)) return Link::kNone;
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return Link::kNone;
  }
  const HANDLE h =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Link::kUnreadable;
  std::vector<unsigned char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                                  static_cast<DWORD>(buf.size()), &got, nullptr);
  CloseHandle(h);
  if (!ok || got < sizeof(ReparseData)) return Link::kUnreadable;
  ReparseData head;
  std::memcpy(&head, buf.data(), sizeof head);
  // A symbolic link has a flags word before its names; a junction has none. Other
  // reparse points (deduplicated or cloud files) are files, not links.
  std::size_t names = sizeof head;
  bool relative = false;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    std::memcpy(&flags, buf.data() + names, sizeof flags);
    relative = (flags & kSymlinkRelative) != 0;
    names += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return Link::kNone;
  }
  // The print name is the target as it was given; the substitute name, kept for when
  // there is no print name, is the system's form.
  std::size_t offset = head.print_offset;
  std::size_t length = head.print_length;
  if (length == 0) {
    offset = head.substitute_offset;
    length = head.substitute_length;
  }
  if (names + offset + length > got || length == 0) return Link::kUnreadable;
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), buf.data() + names + offset, length);
  if (!relative && name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
  target = narrow(name.data(), name.size());
  return target.empty() ? Link::kUnreadable : Link::kLink;
}

Lock lock_exclusive(int fd) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return Lock::kFailed;
  OVERLAPPED from_start{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &from_start)) {
    return Lock::kTaken;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION) return Lock::kHeld;
  errno = errno_of(err);
  return Lock::kFailed;
}

bool wait_writable(int fd, int) {
  // A file on a disk and a console take what is written; how much room a pipe has cannot
  // be asked, so a pipe counts as one that does not.
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  const DWORD type = GetFileType(h);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR;
}

// ---- Replacing a file whole --------------------------------------------------------

namespace {

// The attributes a replacement takes over; the others tell what the file is.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool facts_of_handle(HANDLE h, FileFacts& facts) {
  facts = {};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    facts.kind = Kind::kOther;
    return id_of_handle(h, facts.id);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return failed(false);
  facts.id = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  const bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.kind = dir ? Kind::kFolder : Kind::kRegular;
  facts.links = info.nNumberOfLinks;
  facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts.modified =
      static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime);
  facts.mode = info.dwFileAttributes;
  return true;
}

}  // namespace

bool facts_of(int fd, FileFacts& facts) {
  const HANDLE h = open_handle(fd);
  return h != nullptr && facts_of_handle(h, facts);
}

bool facts_of(const std::string& path, FileFacts& facts) {
  std::wstring wide;
  if (!widen(path, wide)) return false;
  const HANDLE h = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed(false);
  const bool ok = facts_of_handle(h, facts);
  const int e = errno;
  CloseHandle(h);
  errno = e;
  return ok;
}

Got open_update(const std::string& path) {
  return retried([&] { return open_as(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING); });
}

Got create_new(const std::string& path) {
  return retried([&] { return open_as(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW); });
}

bool take_facts(int fd, const FileFacts& from) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return failed(false);
  info.FileAttributes = (from.mode & kKeptAttributes) | FILE_ATTRIBUTE_NORMAL;
  if ((from.mode & kKeptAttributes) != 0) info.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_NORMAL};
  if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return failed(false);
  return true;
}

// A lock on a byte far past any end of file: the rewrite mode's lock over the whole file
// refuses it and it refuses that one, while the bytes of the file stay readable through
// other handles (a lock on Windows keeps them from reading what it covers).
Lock lock_for_replacement(int fd) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return Lock::kFailed;
  OVERLAPPED last{};
  last.Offset = MAXDWORD - 1;
  last.OffsetHigh = MAXDWORD >> 1;  // byte 2^63 - 2: a signed offset on every system
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last)) {
    return Lock::kTaken;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION) return Lock::kHeld;
  errno = errno_of(err);
  return Lock::kFailed;
}

bool sync(int fd) {
  const HANDLE h = open_handle(fd);
  if (h == nullptr) return false;
  if (!FlushFileBuffers(h)) return failed(false);
  return true;
}

// The system writes a file's pages out by itself, and keeps no call that starts it for
// a range: the final flush writes them.
bool start_write_back(int fd, std::uint64_t, std::uint64_t) { return open_handle(fd) != nullptr; }

// Room is not set aside ahead of the writes: they take it as they come.
bool reserve_room(int, std::uint64_t, std::uint64_t) {
  errno = ENOSYS;
  return false;
}

// Nor one that drops a range of a file's pages: the system's cache ages them out.
bool drop_cached(int fd, std::uint64_t, std::uint64_t) { return open_handle(fd) != nullptr; }

bool sync_volume(int fd, bool& covers) {
  covers = false;  // a volume is flushed only with rights the run need not have
  return sync(fd);
}

bool flushes_volumes() { return false; }

bool sync_volume_at(const std::string&, bool& covers) {
  covers = false;  // as sync_volume: every name was written through as it was put in place
  return true;
}

bool can_rename_over_open() { return false; }

// Written through whether or not the folder is to be synced: the system flushes no
// volume for a later flush to make the name last.
bool rename_over(const std::string& from, const std::string& to, bool) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!widen(from, wide_from) || !widen(to, wide_to)) return false;
  if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failed(false);
  }
  return true;
}

// ---- The process --------------------------------------------------------------------

bool local_date(std::time_t t, int& year, int& month, int& day) {
  _tzset();
  std::tm tm{};
  if (localtime_s(&tm, &t) == 0) {
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    return true;
  }
  // The runtime converts no time before 1970 or after 3000: the date is then counted
  // from the zone's standard offset (its daylight rule is not known for those years).
  const std::int64_t local = static_cast<std::int64_t>(t) - _timezone;
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  std::int64_t y = 0;
  civil_from_days(days, y, month, day);
  if (y < std::numeric_limits<int>::min() || y > std::numeric_limits<int>::max()) return false;
  year = static_cast<int>(y);
  return true;
}

void install_stop_handler(void (*handler)(int)) {
  stop_handler = handler;
  if (run_thread == nullptr) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void restore_and_raise(int sig) {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  stop_handler = nullptr;
  // The status Windows gives a process that Ctrl-C ends.
  if (sig == SIGINT) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void ignore_write_signals() {}  // a failed write is always a value on Windows

void block_stop_signals() {}  // Ctrl-C comes on a thread of the console's own

int cut_short_on_stop() {
  return cut_short.take([](HANDLE& t) {
    if (t != nullptr) CloseHandle(t);
    t = nullptr;
    return DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &t, 0,
                           FALSE, DUPLICATE_SAME_ACCESS) != 0;
  });
}

void no_longer_cut_short(int slot) { cut_short.give_back(slot); }

bool standard_descriptors_valid() {
  static constexpr DWORD kStd[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    // A handle the process was given may also be one that no longer designates anything.
    const HANDLE h = handle_of(fd);
    if (valid(h) && (GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)) {
      continue;
    }
    const HANDLE null = CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE, kShareAll,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return failed(false);
    const int got = _open_osfhandle(reinterpret_cast<std::intptr_t>(null), _O_BINARY);
    if (got < 0) {
      CloseHandle(null);
      return false;
    }
    if (got != fd) {
      const bool moved = _dup2(got, fd) == 0;
      _close(got);
      if (!moved) return false;
    }
    SetStdHandle(kStd[fd], handle_of(fd));
  }
  return true;
}

char* alloc_aligned(std::size_t align, std::size_t n) {
  return static_cast<char*>(_aligned_malloc(n, align));
}

void free_aligned(char* p) { _aligned_free(p); }

std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i], std::wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

// The processors of the process's affinity mask.
void give_back_blocks_from(std::size_t) {}  // the system's heap decides alone

int usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// The C runtime's table of descriptors, which holds 2048.
int descriptor_limit() { return 2048; }

}  // namespace sequr::platform
