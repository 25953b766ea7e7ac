// The mended line: the record's columns set in the form of the old line.
#include "fix/mend.h"

#include <algorithm>
#include <cstring>

#include "records/text.h"

namespace sequr {
namespace {

constexpr std::size_t kTabStop = 8;
constexpr std::size_t kIdCols = kEntryWidth + kSubentWidth + kSeqWidth;

// The old line as re-sequencing reads it: its first 80 columns, blank-padded, tabs in
// columns 1-66 expanded; width the columns it takes.
struct OldView {
  char cols[kLineCols];
  std::size_t width;
};

// The columns the expansion of a tab-holding text takes, as tab2space counts them.
std::size_t expanded_width(std::string_view text) {
  std::size_t w = 0;
  for (std::size_t p = 0; p < text.size(); ++p) w += text[p] == '\t' ? kTabStop - p % kTabStop : 1;
  return w;
}

OldView view_of(std::string_view old) {
  old = old.substr(0, kLineCols);
  OldView v;
  std::memset(v.cols, ' ', kLineCols);
  std::memcpy(v.cols, old.data(), old.size());
  v.width = old.size();
  const std::string_view text = old.substr(0, kTextCols);
  if (text.find('\t') != std::string_view::npos) {
    const auto expanded = tab2space(text);
    std::memcpy(v.cols, expanded.data(), kTextCols);
    if (old.size() <= kTextCols) {
      v.width = std::min(expanded_width(text), static_cast<std::size_t>(kTextCols));
    }
  }
  return v;
}

bool blank(const char* cols, std::size_t n) { return is_blank(std::string_view(cols, n)); }

// A count field the old line leaves blank, which re-sequencing fills with 0: left blank.
void keep_blank_count(const OldView& v, char* out, int col) {
  const char* now = out + col;
  if (blank(v.cols + col, kNWidth) && now[kNWidth - 1] == '0' && blank(now, kNWidth - 1)) {
    std::memset(out + col, ' ', kNWidth);
  }
}

// The bytes of the columns in out that the line takes, given the old line's form.
std::size_t width_of(const OldView& v, const char* out) {
  const auto last = static_cast<std::size_t>(mylen(std::string_view(out, kLineCols)));
  const bool trailing_blank = v.width > 0 && v.cols[v.width - 1] == ' ';
  return trailing_blank ? std::max(v.width, last) : last;
}

}  // namespace

std::size_t mend(std::string_view old, const char* record, char* out) {
  const OldView v = view_of(old);
  std::memcpy(out, record, kLineCols);
  keep_blank_count(v, out, kN1Col);
  keep_blank_count(v, out, kN2Col);
  if (blank(v.cols + kIdEntryCol, kIdCols)) std::memset(out + kIdEntryCol, ' ', kIdCols);
  return width_of(v, out);
}

std::size_t added_form(std::string_view model, const char* record, char* out) {
  const OldView v = view_of(model);
  std::memcpy(out, record, kLineCols);
  if (blank(v.cols + kIdEntryCol, kIdCols)) std::memset(out + kIdEntryCol, ' ', kIdCols);
  return width_of(v, out);
}

}  // namespace sequr
