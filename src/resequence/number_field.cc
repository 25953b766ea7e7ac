// The numeric-line test of the section recount: whether the first field of a COMMON
// or DATA line reads as a single-precision real number with blanks ignored.
#include "resequence/number_field.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "records/text.h"

namespace sequr {
namespace {

// A field of a record is short, but any text may be asked about: digits beyond the
// first kSigDigits significant ones only matter as "something non-zero follows",
// and exponents saturate far beyond where the magnitude is already decided.
constexpr int kSigDigits = 48;
constexpr std::int64_t kExpLimit = 1'000'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exp_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

// Walks a field over its non-blank characters.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) { skip(); }
  bool done() const { return i_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  char take() {
    char c = s_[i_++];
    skip();
    return c;
  }
  // The rest of the field from the current character on, blanks included.
  std::string_view rest() const { return s_.substr(i_); }

 private:
  void skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// INF or NAN in either case, followed only by blanks.
bool is_word(std::string_view rest) {
  if (rest.size() < 3) return false;
  char w[3] = {upper(rest[0]), upper(rest[1]), upper(rest[2])};
  bool inf = w[0] == 'I' && w[1] == 'N' && w[2] == 'F';
  bool nan = w[0] == 'N' && w[1] == 'A' && w[2] == 'N';
  if (!inf && !nan) return false;
  for (std::size_t i = 3; i < rest.size(); ++i)
    if (rest[i] != ' ') return false;
  return true;
}

// The significant digits of a mantissa and the power of ten that puts the decimal
// point in front of them: value = 0.digits x 10^point.
struct Mantissa {
  char digits[kSigDigits + 1];  // the last slot holds a sticky 1 for dropped digits
  int ndigits = 0;
  bool dropped = false;  // a non-zero digit was dropped after the kept ones
  std::int64_t point = 0;
  bool any_digit = false;
};

// Reads digits with at most one decimal point. False on a second point.
bool read_mantissa(Cursor& c, Mantissa& m) {
  bool seen_point = false;
  for (;;) {
    char ch = c.peek();
    if (ch == '.') {
      if (seen_point) return false;
      seen_point = true;
      c.take();
      continue;
    }
    if (!is_digit(ch)) return true;
    c.take();
    m.any_digit = true;
    if (m.ndigits == 0 && ch == '0') {
      if (seen_point && m.point > -kExpLimit) --m.point;  // 0.00ddd
      continue;
    }
    if (!seen_point && m.point < kExpLimit) ++m.point;
    if (m.ndigits < kSigDigits)
      m.digits[m.ndigits++] = ch;
    else if (ch != '0')
      m.dropped = true;
  }
}

// An optionally signed integer, saturating at kExpLimit. False without a digit.
bool read_exponent(Cursor& c, std::int64_t& exp) {
  bool negative = false;
  if (is_sign(c.peek())) negative = c.take() == '-';
  if (!is_digit(c.peek())) return false;
  std::int64_t v = 0;
  while (is_digit(c.peek())) {
    v = v * 10 + (c.take() - '0');
    if (v > kExpLimit) v = kExpLimit;
  }
  exp = negative ? -v : v;
  return true;
}

// Whether 0.digits x 10^p10 stays within the largest single-precision real after
// correct rounding. Underflow to zero counts as fitting.
bool fits_float(const Mantissa& m, std::int64_t p10) {
  if (m.ndigits == 0) return true;  // zero, whatever its exponent
  // 0.d x 10^p lies in [10^(p-1), 10^p): below 10^38 always fits, 10^39 and above
  // never; only p = 39 needs the rounding decided.
  if (p10 < 39) return true;
  if (p10 > 39) return false;
  char text[2 + kSigDigits + 1 + 4];
  int n = 0;
  text[n++] = '0';
  text[n++] = '.';
  for (int i = 0; i < m.ndigits; ++i) text[n++] = m.digits[i];
  if (m.dropped) text[n++] = '1';
  text[n++] = 'e';
  text[n++] = '3';
  text[n++] = '9';
  float value = 0;
  auto [end, ec] = std::from_chars(text, text + n, value);
  return ec == std::errc{} && end == text + n;
}

}  // namespace

bool is_number_field(std::string_view field) {
  Cursor c(field);
  if (c.done()) return true;  // an all-blank field reads as zero
  if (is_sign(c.peek())) c.take();
  if (is_word(c.rest())) return true;

  Mantissa m;
  if (!read_mantissa(c, m) || !m.any_digit) return false;
  std::int64_t exp = 0;
  if (!c.done()) {
    char ch = c.peek();
    if (is_exp_letter(ch)) {
      c.take();
    } else if (!is_sign(ch)) {
      return false;
    }
    if (!read_exponent(c, exp) || !c.done()) return false;
  }
  return fits_float(m, m.point + exp);
}

}  // namespace sequr
