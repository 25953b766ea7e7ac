// The files a check goes through: each path named in turn, whatever it is; a folder
// walked recursively for the names that the caller's rule takes, in byte order of the
// names and a folder's files before its subfolders, symbolic links to folders not
// followed. A walked name is taken as a file when it is a regular file or a link to one,
// or when what it is cannot be told (opening it then tells why); anything else that the
// rule takes (a FIFO, a device, a socket) is a step of its own that is not read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/failure.h"

namespace sequr {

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

    Failure failure() const { return {name, op, err}; }
  };

  // The paths in the order given; take tells the walked names to check. Without sizes, a
  // taken name that the listing tells is a regular file is given without a look at it, its
  // size 0: a caller that wants no size before it opens the file saves a look per file.
  Walk(std::vector<std::string> paths, bool (*take)(std::string_view name), bool sizes = true);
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
  bool (*take_)(std::string_view name);
  bool sizes_;
  std::size_t given_ = 0;                   // paths taken so far
  std::vector<std::unique_ptr<Dir>> dirs_;  // the folders being walked, outermost first
};

}  // namespace sequr
