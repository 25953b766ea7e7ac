// A file replaced whole by new content, as the fix mode mends a file in place: the new
// content is written to a fresh file beside the old one and renamed over it once it is
// on the disk, so that the file holds either its old bytes or its new ones, whatever
// ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "system/block_file.h"
#include "system/failure.h"
#include "system/platform.h"

namespace sequr {

// The error number of a replacement refused for a reason of the tool's own
// (Replacement::refusal() gives its words): no system's own number.
inline constexpr int kRefused = -3;

class Replacement {
 public:
  Replacement() = default;
  ~Replacement() { abandon(); }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Makes ready to replace the file path names: a symbolic link (or a chain of them) is
  // followed to the file it points to, which is replaced, the link staying a link. The
  // file is opened and locked as the rewrite mode locks its output, its facts taken
  // (identity, size, time of change, mode, owner), and the new file created empty under
  // a fresh name in the file's folder, NAME.fix and a unique suffix, taking the old
  // file's mode and, where the process may set them, its owner and group. False when it
  // cannot, failure() telling why: a file that is not regular, has more than one hard
  // link or is locked by another run is refused (kRefused).
  bool begin(const std::string& path);
  // The file that is replaced (path followed through its links), to read the old
  // content from.
  const std::string& target() const { return target_; }
  // Where the new content goes, open after begin.
  BlockFile& out() { return out_; }

  // Once the new content is written: flushes it to the disk, checks that the old file
  // did not change since begin (the same identity at the name, the same size and time
  // of change) and renames the new file over it. False, the new file removed and the old
  // one left as it was, when any step fails, a stop has been requested or the old file
  // changed (kRefused).
  bool commit();

  // The steps of commit, for many files whose flushes come together; each false, as
  // commit, when it fails. First the new content's last block written out and the
  // memory of its blocks given back; the new file stays open for its flush, unless
  // closing (then it is flushed with its file system, through the old file):
  bool written(bool closing = false);
  // The file system the file is on.
  std::uint64_t volume() const { return facts_.id.volume; }
  // The new file flushed to the disk; with whole (or once it is closed), every file of
  // its file system with it where the system can do that in one call (then true in
  // covers).
  bool flush(bool whole, bool& covers);
  // After the flush: the old file checked as commit checks it and the new one renamed
  // over it. With later, a flush of the file system that begins after this call makes
  // the new name last; without, the name is synced now. The old file stays open and
  // locked until release.
  bool put_in_place(bool later);
  // The old file released: where it was replaced, the system frees its blocks now,
  // which may take a while.
  void release() { release_old(); }
  // After put_in_place(true): the file system flushed through the file's folder, so
  // that the names put in place on it last; false (errno set) when that failed.
  bool flush_names() const;

  // Removes the new file and releases the old one (at a failure or a stop). Harmless
  // when there is nothing to remove.
  void abandon();

  // What failed: the file as begin was given it, the operation ("open", "lock",
  // "create", "write", "sync", "replace"), and the system's error, kStopped at a stop, or
  // kRefused.
  const Failure& failure() const { return failure_; }
  // The words of a refusal ("another run is writing this file"); empty for a failure
  // of the system.
  std::string_view refusal() const { return refusal_; }

 private:
  // The new content, written through the blocks of the output file.
  class NewFile : public BlockFile {
   public:
    // Takes the descriptor got of the new file, name standing for it in failures.
    bool take(const platform::Got& got, const std::string& name);
  };

  bool open_old();
  bool create_new();
  bool still_same();
  bool fail(std::string_view op, int err);
  bool refuse(std::string_view op, std::string_view words);
  void release_old();

  std::string given_;
  std::string target_;
  std::string temp_;  // the new file's name; empty when there is none to remove
  int old_fd_ = -1;   // the old file, open and locked
  platform::FileFacts facts_;
  NewFile out_;
  Failure failure_;
  std::string_view refusal_;
};

}  // namespace sequr
