// A private temporary directory for tests that need real files, removed with its
// contents at the end of the test; and small file helpers.
#pragma once

#include <string>
#include <string_view>

namespace sequr::testing {

class TempDir {
 public:
  TempDir();   // a fresh directory under TMPDIR (or the system's temporary directory)
  ~TempDir();  // removes it and everything below it
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);  // whole file; "" when it cannot be read
bool exists(const std::string& path);            // any directory entry, links included

}  // namespace sequr::testing
