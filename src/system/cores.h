// The processors the process may run on: one source file per kind of system.
#pragma once

namespace sequr::platform {

// The processors the process may run on now (its affinity, where the system has one);
// at least 1.
int usable_cores();

}  // namespace sequr::platform
