// Replacing a file whole: a fresh file beside it, synced, checked and renamed over it.
#include "system/replace_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "system/interrupt.h"

namespace sequr {
namespace {

constexpr int kMaxLinkHops = 40;  // as the systems allow, after which ELOOP
constexpr int kNameAttempts = 100;

// The file a path names, through any chain of symbolic links; false (errno ELOOP) when
// the chain does not end or a link cannot be read.
bool followed(std::string path, std::string& file) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    std::string target;
    const platform::Link link = platform::link_target(path, target);
    if (link == platform::Link::kNone) {
      file = std::move(path);
      return true;
    }
    if (link == platform::Link::kUnreadable) break;
    if (platform::is_absolute(target)) {
      path = std::move(target);
    } else {
      const std::size_t sep = path.find_last_of(platform::path_separators());
      path = sep == std::string::npos ? target : path.substr(0, sep + 1) + target;
    }
  }
  errno = ELOOP;
  return false;
}

// A suffix that no other name beside the file is likely to have: the clock and a count,
// in hexadecimal. The exclusive create settles it; a name taken is tried again.
std::string fresh_suffix() {
  static std::atomic<std::uint64_t> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t x = static_cast<std::uint64_t>(now) ^ (count.fetch_add(1) * 0x9e3779b97f4a7c15);
  std::string s;
  for (int i = 0; i < 10; ++i, x >>= 4) s += "0123456789abcdef"[x & 15];
  return s;
}

}  // namespace

bool Replacement::begin(const std::string& path) {
  abandon();
  failure_ = {};
  refusal_ = {};
  given_ = path;
  target_.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return fail("open", EINVAL);
  if (!followed(path, target_)) return fail("open", errno);
  return open_old() && create_new();
}

bool Replacement::open_old() {
  platform::FileFacts named;
  if (!platform::facts_of(target_, named)) return fail("open", errno);
  if (named.kind == platform::Kind::kFolder) return fail("open", EISDIR);
  if (named.kind != platform::Kind::kRegular) return refuse("open", "not a regular file");
  if (named.links > 1) return refuse("open", "the file has more than one hard link");
  const platform::Got got = platform::open_update(target_);
  if (!got.ok()) return fail("open", got.err);
  old_fd_ = static_cast<int>(got.n);
  if (!platform::facts_of(old_fd_, facts_)) return fail("stat", errno);
  // Another file put at the name between the look and the open.
  if (facts_.id != named.id || facts_.kind != named.kind || facts_.links > 1) {
    return refuse("open", "the file changed while it was checked");
  }
  // A file system that cannot lock leaves the file unlocked, as the rewrite mode does.
  if (platform::lock_for_replacement(old_fd_) == platform::Lock::kHeld) {
    return refuse("lock", "another run is writing this file");
  }
  return true;
}

bool Replacement::create_new() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = target_ + ".fix" + fresh_suffix();
    const platform::Got got = platform::create_new(name);
    if (got.err == EEXIST) continue;
    if (!got.ok()) return fail("create", got.err);
    temp_ = std::move(name);
    // The blocks' failures name the file being fixed, not the new file's passing name.
    if (!out_.take(got, given_)) return fail("create", out_.failure().err);
    if (!platform::take_facts(out_.fd(), facts_)) return fail("create", errno);
    return true;
  }
  return fail("create", EEXIST);
}

bool Replacement::NewFile::take(const platform::Got& got, const std::string& name) {
  if (!reserve()) {
    platform::close(static_cast<int>(got.n));
    return failed("create", ENOMEM);
  }
  reserve_ring();
  write_back_early();  // the file is synced before its rename: its disk writes begin now
  return adopt(got, name, "create");
}

bool Replacement::commit() {
  bool covers = false;
  if (!written() || !flush(false, covers) || !put_in_place(false)) return false;
  release_old();
  return true;
}

bool Replacement::written(bool closing) {
  if (temp_.empty()) return fail("replace", EINVAL);  // no begin, or a failed one
  const bool ok = out_.finish_writing() && (!closing || out_.close());
  return ok || fail("write", out_.failure().err);
}

bool Replacement::flush(bool whole, bool& covers) {
  covers = false;
  if (temp_.empty()) return fail("replace", EINVAL);
  if (stop_requested()) return fail("replace", platform::kStopped);
  bool synced = false;
  if (!out_.is_open()) {
    synced = platform::sync_volume(old_fd_, covers);
  } else {
    synced = whole ? platform::sync_volume(out_.fd(), covers) : platform::sync(out_.fd());
  }
  return synced || fail("sync", errno);
}

bool Replacement::put_in_place(bool later) {
  if (temp_.empty()) return fail("replace", EINVAL);
  if (!out_.close()) return fail("write", out_.failure().err);
  if (!still_same()) return refuse("replace", "the file changed while it was checked");
  if (stop_requested()) return fail("replace", platform::kStopped);
  if (!platform::can_rename_over_open()) release_old();
  if (!platform::rename_over(temp_, target_, !later)) return fail("replace", errno);
  temp_.clear();
  return true;
}

bool Replacement::flush_names() const {
  const std::size_t sep = target_.find_last_of(platform::path_separators());
  const std::string folder =
      sep == std::string::npos ? std::string(".") : target_.substr(0, sep == 0 ? 1 : sep);
  bool covers = false;
  return platform::sync_volume_at(folder, covers);
}

// The same file at the name, of the same size and time of change as at begin.
bool Replacement::still_same() {
  platform::FileFacts named;
  platform::FileFacts now;
  return platform::facts_of(target_, named) && named.id == facts_.id &&
         platform::facts_of(old_fd_, now) && now.size == facts_.size &&
         now.modified == facts_.modified;
}

void Replacement::abandon() {
  out_.abandon();
  if (!temp_.empty()) {
    (void)platform::remove(temp_);
    temp_.clear();
  }
  release_old();
}

void Replacement::release_old() {
  if (old_fd_ >= 0) platform::close(old_fd_);
  old_fd_ = -1;
}

bool Replacement::fail(std::string_view op, int err) {
  abandon();
  failure_ = {given_, op, err};
  return false;
}

bool Replacement::refuse(std::string_view op, std::string_view words) {
  fail(op, kRefused);
  refusal_ = words;
  return false;
}

}  // namespace sequr
