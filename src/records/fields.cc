// put_int: the integer fields of output records, right-justified in place.
#include "records/fields.h"

#include <cstring>

namespace sequr {

void put_int(char* field, int width, std::int64_t value) {
  char digits[24];
  int n = 0;
  // Magnitude in unsigned arithmetic, so that the most negative value has one too.
  std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                : static_cast<std::uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) digits[n++] = '-';
  if (n > width) {
    std::memset(field, '*', static_cast<std::size_t>(width));
    return;
  }
  std::memset(field, ' ', static_cast<std::size_t>(width - n));
  for (int i = 0; i < n; ++i) field[width - 1 - i] = digits[i];
}

}  // namespace sequr
