// The files a check goes through: each path named in turn; a directory walked
// recursively for its files whose names end in ".x4", in byte order of the names and a
// directory's files before its subdirectories, symbolic links to directories not followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sequr {

class Walk {
 public:
  // One step of the walk: a file to check, or a directory that could not be read.
  struct Item {
    std::string name;         // the path as given, joined with the path inside a directory
    std::uintmax_t size = 0;  // the file's size when known, else 0
    bool failed = false;      // a directory that could not be read: op and reason tell
    const char* op = "";
    std::string reason;
  };

  // The paths in the order given.
  explicit Walk(std::vector<std::string> paths);
  ~Walk();
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The next step; false when the walk is over.
  bool next(Item& item);

 private:
  struct Dir;
  bool enter(const std::string& name, Item& item);
  bool step_dir(Item& item);

  std::vector<std::string> paths_;
  std::size_t given_ = 0;                   // paths taken so far
  std::vector<std::unique_ptr<Dir>> dirs_;  // the directories being walked, outermost first
};

}  // namespace sequr
