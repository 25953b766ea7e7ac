// The numeric-line test of the section recount.
#pragma once

#include <string_view>

namespace sequr {

// Whether columns 1-11 of a line read as a single-precision real with blanks ignored:
// an optional sign, digits with at most one point, an optional exponent (E, D or Q
// in either case and an optionally signed integer, or a sign and an integer), or INF
// or NAN; its magnitude within the largest single-precision real once rounded.
bool is_number_field(std::string_view field);

}  // namespace sequr
