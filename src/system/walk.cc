// The walk over files and folders, listing one folder at a time: the walk holds the
// sorted names of the folders it stands in, never the whole tree.
#include "system/walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

#include "system/platform.h"

namespace sequr {

using platform::Kind;

namespace {

// A taken name of a folder, with what the listing found it to be.
struct Leaf {
  std::string name;
  bool not_regular = false;
  std::uint64_t size = 0;
};

std::string joined(const std::string& dir, const std::string& name) {
  return dir + std::string(platform::separator_after(dir)) + name;
}

// The folders held open in the process (OpenFolder).
std::atomic<int> folders_held{0};

}  // namespace

std::shared_ptr<OpenFolder> OpenFolder::hold(const std::string& path) {
  if (folders_held.fetch_add(1) >= kHeld) {
    --folders_held;
    return nullptr;
  }
  const int fd = platform::open_folder(path);
  if (fd < 0) {
    --folders_held;
    return nullptr;
  }
  try {
    return std::shared_ptr<OpenFolder>(new OpenFolder(fd));
  } catch (const std::bad_alloc&) {
    platform::close(fd);
    --folders_held;
    throw;
  }
}

OpenFolder::~OpenFolder() {
  platform::close(fd_);
  --folders_held;
}

struct Walk::Dir {
  std::string name;                  // as given or joined
  std::shared_ptr<OpenFolder> open;  // while its files are given, when held open
  std::vector<Leaf> files;           // the taken names, in byte order
  std::vector<std::string> subdirs;  // the subfolders, in byte order
  std::size_t next_file = 0;
  std::size_t next_dir = 0;
};

namespace {

// The lists of a folder that its entries go to, and what decides which.
struct Sorted {
  std::vector<Leaf>& files;
  std::vector<std::string>& subdirs;
  bool (*take)(std::string_view);
  bool sizes;  // a regular file's size is wanted
};

// Where a listed entry goes: a subfolder, a taken name, or nowhere (a link to a folder,
// a name the rule does not take). The entry itself is looked at only when the rule takes
// its name or the listing does not tell what it is, and not for a regular file whose
// size is not wanted.
void sort_in(const std::string& dir, platform::Listed& e, Sorted to) {
  if (e.kind == Kind::kFolder) {
    to.subdirs.push_back(std::move(e.name));
    return;
  }
  const bool taken = to.take(e.name);
  if (!taken && e.kind != Kind::kUnknown) return;
  if (e.kind == Kind::kRegular && !to.sizes) {
    to.files.push_back({std::move(e.name), false, 0});
    return;
  }
  const platform::NameKind k = platform::kind_of(joined(dir, e.name));
  if (k.kind == Kind::kFolder) {
    to.subdirs.push_back(std::move(e.name));
  } else if (taken && k.kind != Kind::kLinkToFolder) {
    to.files.push_back({std::move(e.name), k.kind == Kind::kOther, k.size});
  }
}

Walk::Item file_item(const std::string& name, const platform::NameKind& k) {
  Walk::Item item;
  item.name = name;
  if (k.kind == Kind::kRegular || k.kind == Kind::kLinkToRegular) item.size = k.size;
  return item;
}

}  // namespace

Walk::Walk(std::vector<std::string> paths, bool (*take)(std::string_view name), bool sizes)
    : paths_(std::move(paths)), take_(take), sizes_(sizes) {}

Walk::~Walk() = default;

// Lists the folder name for the walk; true when that failed, item then telling it.
bool Walk::enter(const std::string& name, Item& item) {
  auto dir = std::make_unique<Dir>();
  dir->name = name;
  std::vector<platform::Listed> entries;
  const int err = platform::list_folder(name, entries);
  // Short of memory for the listing: the check is, as for any other memory it takes.
  if (err == ENOMEM) throw std::bad_alloc();
  if (err != 0) {
    item = Item{name, 0, true, false, "open", err, nullptr, 0};
    return true;
  }
  std::sort(entries.begin(), entries.end(),
            [](const platform::Listed& a, const platform::Listed& b) { return a.name < b.name; });
  for (platform::Listed& e : entries) sort_in(name, e, {dir->files, dir->subdirs, take_, sizes_});
  if (!dir->files.empty()) dir->open = OpenFolder::hold(name);
  dirs_.push_back(std::move(dir));
  return false;
}

// The next step inside the innermost folder, or false when every folder is done.
bool Walk::step_dir(Item& item) {
  while (!dirs_.empty()) {
    Dir& d = *dirs_.back();
    if (d.next_file < d.files.size()) {
      const Leaf& leaf = d.files[d.next_file++];
      item = Item{joined(d.name, leaf.name), leaf.size, false, leaf.not_regular, {}, 0, d.open, 0};
      item.leaf_at = item.name.size() - leaf.name.size();
      if (d.next_file == d.files.size()) d.open.reset();  // its steps that wait hold it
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
    const platform::NameKind k = platform::kind_of(name);
    if (k.kind == Kind::kFolder || k.kind == Kind::kLinkToFolder) {
      if (enter(name, item)) return true;
      continue;
    }
    item = file_item(name, k);
    return true;
  }
}

WalkAhead::WalkAhead(std::vector<std::string> paths, bool (*take)(std::string_view name),
                     bool sizes, bool ahead)
    : walk_(std::move(paths), take, sizes) {
  if (!ahead) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without a thread the taker walks itself.
  } catch (const std::bad_alloc&) {
  }
}

WalkAhead::~WalkAhead() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(m_);
    stop_ = true;
  }
  room_.notify_all();
  thread_.join();
}

void WalkAhead::run() {
  // The stop signals go to the thread that joins this one, as they do past the workers.
  platform::block_stop_signals();
  bool short_of_memory = false;
  try {
    Walk::Item item;
    while (walk_.next(item)) {
      std::unique_lock lock(m_);
      room_.wait(lock, [&] { return queue_.size() < kAhead || stop_; });
      if (stop_) return;
      queue_.push_back(std::move(item));
      if (queue_.size() == 1) ready_.notify_all();
    }
  } catch (const std::bad_alloc&) {
    short_of_memory = true;
  }
  const std::lock_guard lock(m_);
  over_ = true;
  short_ = short_of_memory;
  ready_.notify_all();
}

bool WalkAhead::next(Walk::Item& item) {
  if (!thread_.joinable()) return walk_.next(item);
  std::unique_lock lock(m_);
  ready_.wait(lock, [&] { return !queue_.empty() || over_; });
  if (queue_.empty()) {
    if (short_) throw std::bad_alloc();
    return false;
  }
  item = std::move(queue_.front());
  queue_.pop_front();
  // The walk, waiting for room, goes on once half the queue is taken.
  if (queue_.size() == kAhead / 2) room_.notify_all();
  return true;
}

}  // namespace sequr
