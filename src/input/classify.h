// The keyword code of a record's columns 1-10, found with one multiplication: inlined
// into contin's path of every line.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/columns.h"
#include "records/keywords.h"

namespace sequr {
namespace keyword_slot {

// Columns 1-8 of a keyword field as one word, the first column in the low byte on every
// system, so that the slot below is the same at compile time and at run time.
static_assert(kKeyCols == 10);
constexpr std::uint64_t head_of(const char* text) {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(text[i]);
  return w;
}
inline std::uint64_t key_head(const char* text) {
  std::uint64_t w;
  std::memcpy(&w, text, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
// Columns 9-10, compared as they stand.
inline std::uint16_t key_tail(const char* text) {
  std::uint16_t w;
  std::memcpy(&w, text + 8, sizeof w);
  return w;
}

// The keyword a line can hold is found with one multiplication: columns 1-8 times
// kFactor give in their top kSlotBits bits a slot that holds at most one keyword of the
// table (the factor is sought at compile time), whose ten columns are then compared.
inline constexpr int kSlotBits = 7;
inline constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
constexpr std::size_t slot_of(std::uint64_t head, std::uint64_t factor) {
  return static_cast<std::size_t>((head * factor) >> (64 - kSlotBits));
}
constexpr std::uint64_t slot_factor() {
  for (std::uint64_t factor = 0x9E3779B97F4A7C15u;; factor += 2) {
    std::array<bool, kSlots> taken{};
    bool clash = false;
    for (const auto& key : kKeywordTable.keywords) {
      const std::size_t at = slot_of(head_of(key.data()), factor);
      clash = clash || taken[at];
      taken[at] = true;
    }
    if (!clash) return factor;
  }
}
inline constexpr std::uint64_t kFactor = slot_factor();
// For each slot, the index of its keyword in the table, or -1.
constexpr std::array<signed char, kSlots> keyword_slots() {
  std::array<signed char, kSlots> slots{};
  for (auto& s : slots) s = -1;
  for (std::size_t i = 0; i < kKeywordTable.keywords.size(); ++i) {
    slots[slot_of(head_of(kKeywordTable.keywords[i].data()), kFactor)] =
        static_cast<signed char>(i);
  }
  return slots;
}
inline constexpr std::array<signed char, kSlots> kKeywordSlots = keyword_slots();

}  // namespace keyword_slot

// The keyword code of the ten columns at text: the code of the table's keyword that
// they are, blanks included, else kNotKeyword.
inline int classify(const char* text) {
  namespace ks = keyword_slot;
  const std::uint64_t head = ks::key_head(text);
  const int i = ks::kKeywordSlots[ks::slot_of(head, ks::kFactor)];
  if (i < 0) return kNotKeyword;
  const auto k = static_cast<std::size_t>(i);
  const char* key = kKeywordTable.keywords[k].data();
  if (head != ks::key_head(key) || ks::key_tail(text) != ks::key_tail(key)) return kNotKeyword;
  return kKeywordTable.codes[k];
}

}  // namespace sequr
