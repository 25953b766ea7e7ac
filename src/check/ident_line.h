// The line of a finding of columns 67-79 alone as a slice writes it in its turn.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "records/report.h"

namespace sequr {

// The line of a finding of columns 67-79 alone, kept made from one such finding to the
// next: its text's bytes changed where they stand, its number counted up by one in place
// (the next line's finding), written anew only when the number goes further.
class IdentLine {
 public:
  // The bytes that may be read at the line made, past its own: a line of a short name
  // and number is copied in one move of these.
  static constexpr std::size_t kMadeBytes = 128;
  IdentLine(std::string_view name, std::size_t text_bytes)
      : name_(name.size()),
        text_bytes_(text_bytes),
        line_(std::max(name_ + kMostDigits + text_bytes + 4, kMadeBytes), ' ') {
    std::memcpy(line_.data(), name.data(), name.size());
    line_[name_] = ':';
    line_[name_ + 1] = '0';
    put_rest(1);
  }
  // The finding's text, where the line holds it.
  char* text() { return line_.data() + text_at(); }
  // The line of the finding at line n of the file, its text as text() holds it.
  std::string_view made(std::uint64_t n) {
    if (n == n_ + 1) {
      count_up();
    } else if (n != n_) {
      renumber(n);
    }
    n_ = n;
    return {line_.data(), text_at() + text_bytes_ + 1};
  }

 private:
  static constexpr std::size_t kMostDigits = 20;
  std::size_t text_at() const { return name_ + 1 + digits_ + 2; }
  // ": ", the text and the line feed after the number's digits digits.
  void put_rest(std::size_t digits) {
    digits_ = digits;
    line_[name_ + 1 + digits] = ':';
    line_[name_ + 2 + digits] = ' ';
    line_[text_at() + text_bytes_] = '\n';
  }
  // The number one up, its digits carried in place; written anew when it takes a digit
  // more.
  void count_up() {
    char* const first = line_.data() + name_ + 1;
    char* d = first + digits_ - 1;
    while (*d == '9') {
      if (d == first) {
        renumber(n_ + 1);
        return;
      }
      *d-- = '0';
    }
    ++*d;
  }
  void renumber(std::uint64_t n) {
    char d[kMostDigits];
    const auto digits = static_cast<std::size_t>(put_decimal(d, n) - d);
    if (digits != digits_) {
      std::memmove(line_.data() + name_ + 1 + digits + 2, text(), text_bytes_);
      put_rest(digits);
    }
    std::memcpy(line_.data() + name_ + 1, d, digits);
  }

  std::size_t name_;
  std::size_t text_bytes_;
  std::string line_;
  std::size_t digits_ = 1;
  std::uint64_t n_ = 0;
};

}  // namespace sequr
