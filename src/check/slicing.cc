// Cutting a large file into slices at ENTRY records.
#include "check/slicing.h"

#include <algorithm>
#include <string_view>

#include "check/raw_lines.h"
#include "records/columns.h"
#include "records/keywords.h"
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
  const bool there =
      f.is_open() ? f.reposition(from, end, 1) : f.open_range_same(path, from, end, 1, stamp);
  if (!there || f.next_view(cols, len) != InFile::kLine) return 0;
  for (;;) {
    const std::uint64_t at = f.offset();
    if (f.next_view(cols, len) != InFile::kLine) return 0;
    if (std::string_view(cols, kKeyCols) == kEntryKey) return at;
  }
}

// What the first line of the file at f's open tells the slices after the first: whether
// the file begins with an entry (ENTRY or NOENTRY), not with a transmission record, and
// the closing keyword the transmission's header gives (ENDTRANS for an entry first).
void first_line(InFile& f, Split& sp) {
  const char* cols = nullptr;
  int len = 0;
  closing_keyword(padded<kKeyCols>("TRANS").data(), sp.closing_key);
  if (f.next_view(cols, len) != InFile::kLine) return;
  const auto key = tab2space(std::string_view(cols, kKeyCols));
  const std::string_view k(key.data(), kKeyCols);
  sp.entry_first = k == kEntryKey || k == kNoEntryKey;
  if (!sp.entry_first) closing_keyword(key.data(), sp.closing_key);
}

}  // namespace

std::shared_ptr<Split> cut(const Walk::Item& item, int workers, const CheckLimits& limits) {
  auto split = std::make_shared<Split>();
  InFile& f = split->finder;
  if (!f.open(item.name) || !f.stamp(split->stamp)) return nullptr;
  first_line(f, *split);
  split->item = item;
  split->item.size = split->stamp.size;
  split->shown = shown_name(item.name);
  // The slices at work at one time share the slices' memory: fewer workers, longer
  // sections held without reading them again.
  const auto at_once =
      static_cast<std::size_t>(std::max(std::min(workers, limits.slice_window), 1));
  split->ring_lines = std::max<std::size_t>(limits.slice_rings / at_once / RawLines::kSlotBytes, 1);
  return split;
}

SliceBounds next_slice(Split& sp, std::uint64_t slice_bytes) {
  const std::uint64_t size = sp.item.size;
  SliceBounds s{sp.taken, sp.next_begin, size, true};
  const std::uint64_t from = s.begin + std::max<std::uint64_t>(slice_bytes, 1);
  if (from < size) {
    const std::uint64_t at = entry_after(sp.finder, sp.item.name, from, size, sp.stamp);
    if (at > s.begin) {
      s.end = at;
      s.last = false;
    }
  }
  // Counted once the cut is made: a cut that failed for want of memory took no slice.
  ++sp.taken;
  sp.next_begin = s.end;
  sp.cut_through = s.last;
  return s;
}

}  // namespace sequr
