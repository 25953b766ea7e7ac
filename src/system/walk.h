// The files a check goes through: each path named in turn, whatever it is; a folder
// walked recursively for the names that the caller's rule takes, in byte order of the
// names and a folder's files before its subfolders, symbolic links to folders not
// followed. A walked name is taken as a file when it is a regular file or a link to one,
// or when what it is cannot be told (opening it then tells why); anything else that the
// rule takes (a FIFO, a device, a socket) is a step of its own that is not read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "system/failure.h"

namespace sequr {

// A folder the walk holds open while its files wait to be opened in it
// (platform::open_folder), closed once the last of them is done with it. At most kHeld
// at once in the process, so that a deep tree takes few descriptors.
class OpenFolder {
 public:
  static constexpr int kHeld = 32;
  // The folder at path held open, or nullptr (kHeld are, or it cannot be opened so).
  static std::shared_ptr<OpenFolder> hold(const std::string& path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_;
};

class Walk {
 public:
  // One step of the walk: a file to check, a walked name that is not a regular file, or
  // a folder that could not be read.
  struct Item {
    std::string name;          // the path as given, joined with the path inside a folder
    std::uint64_t size = 0;    // a regular file's size, else 0 (also when not looked at)
    bool failed = false;       // a folder that could not be read: op and err tell
    bool not_regular = false;  // a walked FIFO, device or socket, not to be opened
    std::string_view op;
    int err = 0;
    // A walked file: the folder it is in, when held open, and where its own name begins
    // in name, so that it is opened in that folder.
    std::shared_ptr<OpenFolder> folder;
    std::size_t leaf_at = 0;

    Failure failure() const { return {name, op, err}; }
  };

  // The paths in the order given; take tells the walked names to check. Without sizes, a
  // taken name that the listing tells is a regular file is given without a look at it, its
  // size 0: a caller that wants no size before it opens the file saves a look per file.
  Walk(std::vector<std::string> paths, bool (*take)(std::string_view name), bool sizes = true);
  ~Walk();
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The next step; false when the walk is over. Throws std::bad_alloc when memory is
  // short, a folder's listing too.
  bool next(Item& item);

 private:
  struct Dir;
  bool enter(const std::string& name, Item& item);
  bool step_dir(Item& item);

  std::vector<std::string> paths_;
  bool (*take_)(std::string_view name);
  bool sizes_;
  std::size_t given_ = 0;                   // paths taken so far
  std::vector<std::unique_ptr<Dir>> dirs_;  // the folders being walked, outermost first
};

// A walk run ahead of the one who takes its steps, on a thread of its own: its steps wait
// in a queue of at most kAhead, in the walk's order, so that the taker (a pool's worker,
// holding the pool's lock) does not wait for the folders' listings and the looks at the
// files. Without that thread (ahead false, or none to be had) the taker walks itself.
class WalkAhead {
 public:
  static constexpr std::size_t kAhead = 512;

  // The walk of paths, take and sizes as Walk takes them.
  WalkAhead(std::vector<std::string> paths, bool (*take)(std::string_view name), bool sizes,
            bool ahead);
  // The walk ahead stopped where it stands, its steps not taken dropped.
  ~WalkAhead();
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  // The next step, as Walk::next gives it; false when the walk is over. Throws
  // std::bad_alloc where the walk ran short of memory (the steps before it given first).
  bool next(Walk::Item& item);

 private:
  void run();

  Walk walk_;
  std::mutex m_;
  std::condition_variable room_;   // the queue has room again, or the walk is to stop
  std::condition_variable ready_;  // a step is queued, or the walk is over
  std::deque<Walk::Item> queue_;   // GUARDED_BY(m_)
  bool over_ = false;              // GUARDED_BY(m_): the walk has no more steps
  bool short_ = false;             // GUARDED_BY(m_): it ended short of memory
  bool stop_ = false;              // GUARDED_BY(m_): the walk is to stop
  std::thread thread_;
};

}  // namespace sequr
