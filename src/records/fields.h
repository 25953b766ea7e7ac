// Integer fields written into records: decimal, right-justified, blank-filled on the
// left, "-" before a negative value; a value too wide for its field fills it with '*'.
#pragma once

#include <cstdint>

namespace sequr {

// Writes value into the width columns starting at field. Allocates nothing.
void put_int(char* field, int width, std::int64_t value);

}  // namespace sequr
