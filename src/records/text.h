// Small routines on fixed-length blank-padded texts. A blank is byte 32 only; letters
// are ASCII A-Z and a-z only. No state, no allocation, no locale.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace sequr {

inline constexpr int kTabCols = 255;

// A blank-padded fixed-length text holding s (cut to N characters).
template <std::size_t N>
constexpr std::array<char, N> padded(std::string_view s) {
  std::array<char, N> t{};
  t.fill(' ');
  for (std::size_t i = 0; i < s.size() && i < N; ++i) t[i] = s[i];
  return t;
}

// Whether text holds nothing but blanks (an empty text does).
constexpr bool is_blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ') return false;
  }
  return true;
}

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// src with each tab at source position p (1-based) replaced by 8 - ((p - 1) mod 8)
// blanks, blank-padded; what would pass column 255 is dropped.
std::array<char, kTabCols> tab2space(std::string_view src);

// Position (1-based) of the last non-blank character; 0 for an all-blank or empty text.
int mylen(std::string_view text);

void upstr(std::span<char> text);  // a-z to A-Z in place
void lostr(std::span<char> text);  // A-Z to a-z in place

// 1-based position of the first of the n entries of list (each m characters, stored one
// after the other) equal to key, comparing as if the shorter were blank-padded; 0 when
// none matches or n <= 0.
int lookup(std::string_view key, const char* list, int m, int n);

}  // namespace sequr
