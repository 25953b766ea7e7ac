// Cutting a large file into slices at ENTRY records.
#include "check/slicing.h"

#include <algorithm>
#include <string_view>

#include "check/raw_lines.h"
#include "records/columns.h"
#include "records/report.h"
#include "records/run_state.h"
#include "records/text.h"

namespace sequr {
namespace {

constexpr std::string_view kEntryKey = "ENTRY     ";
constexpr std::string_view kNoEntryKey = "NOENTRY   ";

// The byte where the first line after the one at offset from begins with an ENTRY
// record, looking no further than end; 0 when there is none.
std::uint64_t entry_after(InFile& f, const std::string& path, std::uint64_t from, std::uint64_t end,
                          const platform::FileStamp& stamp) {
  const char* cols = nullptr;
  int len = 0;
  if (!f.open_range_same(path, from, end, 1, stamp) || f.next_view(cols, len) != InFile::kLine) {
    return 0;
  }
  for (;;) {
    const std::uint64_t at = f.offset();
    if (f.next_view(cols, len) != InFile::kLine) return 0;
    if (std::string_view(cols, kKeyCols) == kEntryKey) return at;
  }
}

// Whether the file at f's open begins with an entry (ENTRY or NOENTRY), not with a
// transmission record.
bool begins_with_entry(InFile& f) {
  const char* cols = nullptr;
  int len = 0;
  if (f.next_view(cols, len) != InFile::kLine) return false;
  const auto key = tab2space(std::string_view(cols, kKeyCols));
  const std::string_view k(key.data(), kKeyCols);
  return k == kEntryKey || k == kNoEntryKey;
}

}  // namespace

std::shared_ptr<Split> cut(const Walk::Item& item, int workers, const CheckLimits& limits) {
  InFile f;
  auto split = std::make_shared<Split>();
  if (!f.open(item.name) || !f.stamp(split->stamp)) return nullptr;
  split->entry_first = begins_with_entry(f);
  const std::uint64_t size = split->stamp.size;
  const auto n = static_cast<std::uint64_t>(workers) *
                 static_cast<std::uint64_t>(std::max(limits.slices_per_worker, 1));
  std::vector<std::uint64_t> bounds{0};
  for (std::uint64_t k = 1; k < n; ++k) {
    const std::uint64_t from = std::max(size * k / n, bounds.back());
    const std::uint64_t at = entry_after(f, item.name, from, size * (k + 1) / n, split->stamp);
    if (at > bounds.back()) bounds.push_back(at);
  }
  if (bounds.size() < 2) return nullptr;
  bounds.push_back(size);
  split->item = item;
  split->item.size = size;
  split->shown = shown_name(item.name);
  split->bounds = std::move(bounds);
  // The slices at work at one time share the slices' memory: fewer workers, longer
  // sections held without reading them again.
  const auto at_once =
      static_cast<std::size_t>(std::max(std::min(workers, limits.slice_window), 1));
  split->ring_lines = std::max<std::size_t>(limits.slice_rings / at_once / RawLines::kSlotBytes, 1);
  return split;
}

}  // namespace sequr
