// How the system layer tells a failure: as a value naming the file, the operation and
// the system's error number, which the layers above report or act on.
#pragma once

#include <string_view>

#include "system/platform.h"

namespace sequr {

struct Failure {
  std::string_view file;  // the file's path, as the run named it
  std::string_view op;    // "open", "create", "read", "write", "delete" or "stat"
  int err = 0;            // the system's error number; 0 while nothing has failed

  explicit operator bool() const { return err != 0; }
  // Cut short by a signal that asks the run to stop: no failure of the file.
  bool stopped() const { return err == platform::kStopped; }
  // The file changed while it was read: no failure of the system.
  bool changed() const { return err == platform::kChanged; }
};

}  // namespace sequr
