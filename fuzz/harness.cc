// The fuzz targets' working directory, file helpers and failure report.
#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace sequr::fuzz {
namespace {

namespace fs = std::filesystem;

// Owns the directory; its destructor runs at process exit.
struct WorkDir {
  std::string path;
  WorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ec;
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path(ec);
    // A random name, taken only when no entry has it yet (create_directory is the one
    // atomic step), and closed to other users.
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      const fs::path dir = base / ("sequr-fuzz-" + std::to_string(random() % 1000000000000));
      if (fs::create_directory(dir, ec)) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        path = dir.string();
      } else if (ec) {
        break;
      }
    }
    if (path.empty()) {
      std::fprintf(stderr, "fuzz: %s: create directory: %s\n", base.string().c_str(),
                   ec ? ec.message().c_str() : "every name tried exists");
      std::abort();
    }
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

const std::string& work_dir() {
  static const WorkDir dir;  // one per process, by design of the harness
  return dir.path;
}

void enter_work_dir() {
  static const bool entered = [] {
    const std::string& dir = work_dir();
    std::error_code ec;
    fs::current_path(dir, ec);
    if (ec) {
      std::fprintf(stderr, "fuzz: %s: chdir: %s\n", dir.c_str(), ec.message().c_str());
      std::abort();
    }
    return true;
  }();
  (void)entered;
}

void write_whole(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) {
    std::fprintf(stderr, "fuzz: %s: write: %s\n", path.c_str(), std::strerror(errno));
    std::abort();
  }
}

std::string read_whole(const std::string& path, bool& found) {
  std::error_code ec;
  const fs::file_type type = fs::status(path, ec).type();
  // A directory opens for reading and reads as nothing, as a descriptor on it would.
  found = type == fs::file_type::directory;
  if (found) return {};
  std::ifstream f(path, std::ios::binary);
  found = f.is_open();
  if (!found) return {};
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool entry_exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void remove_entry(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void broken(std::string_view what, std::string_view con_out, std::string_view con_err) {
  // Written with fwrite: the texts may hold NUL bytes, as names typed at a prompt can.
  auto put = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size() > 4000 ? 4000 : text.size(), stderr);
  };
  std::fputs("\n=== broken promise: ", stderr);
  put(what);
  std::fputs("\n--- console:\n", stderr);
  put(con_out);
  std::fputs("\n--- error stream:\n", stderr);
  put(con_err);
  std::fputs("\n", stderr);
  std::abort();
}

bool fixed_lines(std::string_view bytes, std::size_t width) {
  if (bytes.size() % (width + 1) != 0) return false;
  for (std::size_t at = 0; at < bytes.size(); at += width + 1) {
    if (bytes[at + width] != '\n') return false;
    if (std::memchr(bytes.data() + at, '\n', width) != nullptr) return false;
  }
  return true;
}

}  // namespace sequr::fuzz
