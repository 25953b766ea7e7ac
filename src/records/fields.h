// Integer fields written into records: decimal, right-justified, blank-filled on the
// left, "-" before a negative value; a value too wide for its field fills it with '*'.
#pragma once

#include <cstdint>
#include <cstring>

namespace sequr {

// Writes value into the width columns starting at field. Allocates nothing.
void put_int(char* field, int width, std::int64_t value);

// "00" to "99", for laying out two digits a step.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940"
    "4142434445464748495051525354555657585960616263646566676869707172737475767778798081"
    "828384858687888990919293949596979899";

// Lays out the decimal digits of v so that they end just before end, two a step, and
// returns where the first digit went. Inline, so that fields of a known width
// (the writer's) are laid out without a call.
inline char* lay_digits(char* end, std::uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

}  // namespace sequr
