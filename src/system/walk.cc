// The walk over files and directories, listing one directory at a time: the walk holds
// the sorted names of the directories it stands in, never the whole tree.
#include "system/walk.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "system/platform.h"

namespace sequr {

namespace fs = std::filesystem;

struct Walk::Dir {
  std::string name;                  // as shown, without a separator at the end
  std::vector<std::string> files;    // the ".x4" files, in byte order
  std::vector<std::string> subdirs;  // the subdirectories, in byte order
  std::size_t next_file = 0;
  std::size_t next_dir = 0;
};

namespace {

bool x4_name(std::string_view name) { return name.size() > 3 && name.ends_with(".x4"); }

// A directory's name that ends in a separator (or, on Windows, is a drive alone) takes
// the name as it stands.
std::string joined(const std::string& dir, const std::string& name) {
  fs::path p;
  if (!dir.empty() && platform::native_name(dir, p) && p.filename().empty()) return dir + name;
  return dir + '/' + name;
}

// The entries of dir: the ".x4" files (links to them included) and the subdirectories
// (a link to a directory is neither).
std::error_code list(const std::string& dir, std::vector<std::string>& files,
                     std::vector<std::string>& subdirs) {
  fs::path p;
  if (!platform::native_name(dir, p)) return std::error_code(errno, std::generic_category());
  std::error_code ec;
  fs::directory_iterator it(p, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    const std::string name = platform::name_of(it->path().filename());
    if (it->is_symlink(ignored) ? false : it->is_directory(ignored)) {
      subdirs.push_back(name);
    } else if (x4_name(name) && !it->is_directory(ignored)) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(subdirs.begin(), subdirs.end());
  return ec;
}

Walk::Item file_item(const std::string& name) {
  Walk::Item item{name, 0, false, "", {}};
  fs::path p;
  std::error_code ec;
  if (!platform::native_name(name, p)) return item;  // opening it names the fault
  const std::uintmax_t size = fs::file_size(p, ec);
  if (!ec) item.size = size;
  return item;
}

}  // namespace

Walk::Walk(std::vector<std::string> paths) : paths_(std::move(paths)) {}

Walk::~Walk() = default;

bool Walk::enter(const std::string& name, Item& item) {
  auto dir = std::make_unique<Dir>();
  dir->name = name;
  const std::error_code ec = list(name, dir->files, dir->subdirs);
  if (ec) {
    item = Walk::Item{name, 0, true, "open", ec.message()};
    return true;
  }
  dirs_.push_back(std::move(dir));
  return false;
}

// The next step inside the innermost directory, or false when every directory is done.
bool Walk::step_dir(Item& item) {
  while (!dirs_.empty()) {
    Dir& d = *dirs_.back();
    if (d.next_file < d.files.size()) {
      item = file_item(joined(d.name, d.files[d.next_file++]));
      return true;
    }
    if (d.next_dir < d.subdirs.size()) {
      const std::string sub = joined(d.name, d.subdirs[d.next_dir++]);
      if (enter(sub, item)) return true;
      continue;
    }
    dirs_.pop_back();
  }
  return false;
}

bool Walk::next(Item& item) {
  for (;;) {
    if (step_dir(item)) return true;
    if (given_ == paths_.size()) return false;
    const std::string& name = paths_[given_++];
    fs::path p;
    std::error_code ec;
    if (platform::native_name(name, p) && fs::is_directory(p, ec)) {
      if (enter(name, item)) return true;
      continue;
    }
    item = file_item(name);
    return true;
  }
}

}  // namespace sequr
