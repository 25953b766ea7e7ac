// Test set-ups on Windows: no FIFOs, devices of their own names, permissions as access
// control lists, no file-size limit of the process.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <io.h>

#include <cstdlib>
#include <string>

#include "support/system.h"

namespace sequr::testing {

namespace {

// The wide form of a name in UTF-8, as the program takes names.
std::wstring wide(const std::string& name) {
  const int len = static_cast<int>(name.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), len, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, name.data(), len, w.data(), n);
  return w;
}

// Lets a user without the privilege make links where developer mode allows it.
constexpr DWORD kUnprivilegedLink = 0x2;

}  // namespace

bool on_windows() { return true; }

void set_env(const char* name, const char* value) {
  // An empty value removes the variable on Windows: "" stays as unset there.
  _putenv_s(name, value != nullptr ? value : "");
}

bool is_superuser() { return false; }

const char* null_device() { return "NUL"; }

const char* full_device() { return nullptr; }

bool make_symlink(const std::string& target, const std::string& path) {
  const DWORD attr = GetFileAttributesW(wide(target).c_str());
  DWORD flags = kUnprivilegedLink;
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  // Wine reports success without making anything: only a link that is there counts.
  return CreateSymbolicLinkW(wide(path).c_str(), wide(target).c_str(), flags) != 0 &&
         GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_fifo(const std::string&) { return false; }

bool make_socket(const std::string&) { return false; }

int status_as_other_user(int (*)(const void*), const void*) { return -1; }

bool make_unreadable(const std::string&) { return false; }  // the owner keeps reading

bool owner_only(const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  bool only = dacl != nullptr;  // no list at all lets everyone in
  for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      only = false;
      break;
    }
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The operating system's own account reaches every file anyway (Wine lists it on
    // each file it makes).
    const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    only = EqualSid(sid, owner) != 0 || IsWellKnownSid(sid, WinLocalSystemSid) != 0;
  }
  LocalFree(sd);
  return only;
}

bool replace_with_directory(int, const std::string&) { return false; }

char* page_before_hole(std::size_t&) { return nullptr; }

void release_page(char*, std::size_t) {}

bool seek_to(int fd, std::uint64_t at) {
  return _lseeki64(fd, static_cast<long long>(at), SEEK_SET) == static_cast<long long>(at);
}

bool disk_room(const std::string&, std::uint64_t&) { return false; }

FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() {}

}  // namespace sequr::testing
