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
  const bool there =
      f.is_open() ? f.reposition(from, end, 1) : f.open_range_same(path, from, end, 1, stamp);
  if (!there || f.next_view(cols, len) != InFile::kLine) return 0;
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

constexpr std::uint64_t kNotCounted = ~std::uint64_t{0};

// The lines from begin up to end of the file sp was cut from, numbered as InFile numbers
// them; kNotCounted when they cannot be read.
std::uint64_t count_lines(const Split& sp, const SliceBounds& s) {
  InFile f;
  if (!f.open_range_same(sp.item.name, s.begin, s.end, 1, sp.stamp)) return kNotCounted;
  const char* cols = nullptr;
  int len = 0;
  InFile::Result r = InFile::kLine;
  while ((r = f.next_view(cols, len)) == InFile::kLine) {
  }
  return r == InFile::kEnd ? f.line() : kNotCounted;
}

// Publishes slice k's count (kNotCounted also when counting threw).
class Published {
 public:
  Published(Split& sp, std::size_t k) : sp_(sp), k_(k) {}
  ~Published() {
    {
      const std::lock_guard lock(sp_.counted_mu);
      if (sp_.counted.size() <= k_) sp_.counted.resize(k_ + 1, 0);
      sp_.counted[k_] = lines_ == kNotCounted ? kNotCounted : lines_ + 1;
    }
    sp_.counted_cv.notify_all();
  }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  std::uint64_t lines_ = kNotCounted;

 private:
  Split& sp_;
  std::size_t k_;
};

}  // namespace

bool lines_before(Split& sp, const SliceBounds& s, std::uint64_t& base) {
  {
    Published told(sp, s.index);
    told.lines_ = count_lines(sp, s);
  }
  base = 0;
  std::unique_lock lock(sp.counted_mu);
  for (std::size_t k = 0; k < s.index; ++k) {
    // The slices before were taken before this one, and count first thing.
    sp.counted_cv.wait(lock, [&] { return sp.counted.size() > k && sp.counted[k] != 0; });
    if (sp.counted[k] == kNotCounted) return false;
    base += sp.counted[k] - 1;
  }
  return true;
}

std::shared_ptr<Split> cut(const Walk::Item& item, int workers, const CheckLimits& limits) {
  auto split = std::make_shared<Split>();
  InFile& f = split->finder;
  if (!f.open(item.name) || !f.stamp(split->stamp)) return nullptr;
  split->entry_first = begins_with_entry(f);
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
  SliceBounds s{sp.taken++, sp.next_begin, size, true};
  const std::uint64_t from = s.begin + std::max<std::uint64_t>(slice_bytes, 1);
  if (from < size) {
    const std::uint64_t at = entry_after(sp.finder, sp.item.name, from, size, sp.stamp);
    if (at > s.begin) {
      s.end = at;
      s.last = false;
    }
  }
  sp.next_begin = s.end;
  sp.cut_through = s.last;
  return s;
}

}  // namespace sequr
