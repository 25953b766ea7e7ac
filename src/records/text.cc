// Tab expansion, trailing-blank length, ASCII case changes and the search of a list of
// fixed-length texts. Bytes are compared and changed as plain bytes: no locale.
#include "records/text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace sequr {
namespace {

constexpr std::size_t kTab = 8;

bool all_blank(const char* text, std::size_t n) { return is_blank(std::string_view(text, n)); }

}  // namespace

std::array<char, kTabCols> tab2space(std::string_view src) {
  std::array<char, kTabCols> out;
  out.fill(' ');
  std::size_t o = 0;
  for (std::size_t p = 0; p < src.size() && o < out.size(); ++p) {
    if (src[p] == '\t') {
      // The blank count follows the tab's place in the source, not the output column.
      o += kTab - p % kTab;  // the blanks are already there
    } else {
      out[o++] = src[p];
    }
  }
  return out;
}

int mylen(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return static_cast<int>(n);
}

void upstr(std::span<char> text) {
  for (char& c : text) c = upper(c);
}

void lostr(std::span<char> text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

int lookup(std::string_view key, const char* list, int m, int n) {
  if (m < 0) return 0;
  const std::size_t width = static_cast<std::size_t>(m);
  const std::size_t common = std::min(key.size(), width);
  // The longer of key and entry must be blank beyond the shorter; for the key that
  // does not depend on the entry.
  if (!all_blank(key.data() + common, key.size() - common)) return 0;
  for (int i = 0; i < n; ++i) {
    const char* entry = list + static_cast<std::size_t>(i) * width;
    if (std::memcmp(key.data(), entry, common) == 0 && all_blank(entry + common, width - common)) {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace sequr
