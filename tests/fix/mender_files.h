// A mender over real files for the fix tests: the input file holding given bytes and a
// fresh output file, in a temporary folder of their own.
#pragma once

#include <string>

#include "fix/mender.h"
#include "support/temp_dir.h"
#include "system/block_file.h"
#include "system/raw_line_file.h"

namespace sequr::testing {

struct MenderFiles {
  explicit MenderFiles(const std::string& bytes) {
    write_file(in_path, bytes);
    opened = in.open(in_path) && out.create(out_path);
  }
  // What the mender wrote, once out is closed.
  std::string written() const { return read_file(out_path); }

  TempDir dir;
  const std::string in_path = dir.file("in.x4");
  const std::string out_path = dir.file("out.x4");
  RawLineFile in;
  OutFile out;
  bool opened = false;  // both files open
  Mender mender{in, out};
};

}  // namespace sequr::testing
