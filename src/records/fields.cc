// put_int: the integer fields of output records, right-justified in place.
#include "records/fields.h"

#include <cstring>

namespace sequr {
namespace {

int digit_count(std::uint64_t v) {
  int n = 1;
  for (std::uint64_t limit = 10; n < 20 && v >= limit; limit *= 10) ++n;
  return n;
}

}  // namespace

void put_int(char* field, int width, std::int64_t value) {
  // Magnitude in unsigned arithmetic, so that the most negative value has one too.
  const std::uint64_t mag =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int digits = digit_count(mag);
  const int used = digits + (value < 0 ? 1 : 0);
  if (used > width) {
    std::memset(field, '*', static_cast<std::size_t>(width));
    return;
  }
  char* p = lay_digits(field + width, mag);
  if (value < 0) *--p = '-';
  while (p != field) *--p = ' ';
}

}  // namespace sequr
