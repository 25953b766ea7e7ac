// The ring of raw input lines and the second reading of the file when it overflows.
#include "check/raw_lines.h"

#include "records/run_end.h"
#include "system/platform.h"

namespace sequr {

bool LineCursor::open(const std::string& path, std::uint64_t begin, std::uint64_t first_line) {
  if (!ranged_) return stamped_ ? file_.open_same(path, same_) : file_.open(path);
  return stamped_ ? file_.open_range_same(path, begin, end_, first_line, same_)
                  : file_.open_range(path, begin, end_, first_line);
}

InFile::Result LineCursor::line(const std::string& path, std::uint64_t n, const char*& cols,
                                int& len, std::uint64_t from_line, std::uint64_t from_offset) {
  if (ranged_ && from_line != 0 && n >= from_line &&
      (!file_.is_open() || file_.line() + 1 < from_line)) {
    // Where the lines wanted begin is known: no need to read the ones before.
    if (!open(path, from_offset, from_line)) return InFile::kError;
  } else if (!file_.is_open() && !open(path, begin_, first_line_)) {
    return InFile::kError;
  }
  for (;;) {
    const InFile::Result r = file_.next_view(cols, len);
    if (r != InFile::kLine || file_.line() >= n) return r;
  }
}

bool RawLines::reserve() {
  if (memory_ == nullptr && !owned_) {
    owned_.reset(static_cast<char*>(std::malloc(static_cast<std::size_t>(cap_) * kSlotBytes)));
  }
  ring_ = memory_ != nullptr ? memory_ : owned_.get();
  return ring_ != nullptr;
}

void RawLines::take_slow(const char* cols, int len, bool tab, std::uint64_t start) {
  if (spilled_ && taken_ + 2 == seen_ && seen_ - 1 - std::max(lo_, first_ + 1) < cap_) {
    // The lines read again have filled the ring up to the line before this one, held
    // aside: it joins them, and the ring keeps lines again from this one on.
    std::memcpy(slot(seen_ - 1), last_, kSlotBytes);
    taken_ = seen_ - 1;
    note_kept(taken_);
    spilled_ = false;
    --seen_;
    next_start_ = start;
    take_more(cols, len, tab);
    return;
  }
  if (!spilled_) {
    bool regular = false;
    if (!platform::is_regular(st_.input.fd(), regular) || !regular) refuse_second_reading(st_);
    spilled_ = true;
    if (input_ != nullptr) {
      hole_line_ = seen_ + base_;
      hole_offset_ = start;
    }
    fill_slot(last_, cols, len, tab);
    return;
  }
  if (first_ < taken_) {  // the ring still holds lines that are needed
    fill_slot(last_, cols, len, tab);
    return;
  }
  // Every line the ring held is given up: it starts afresh at this line.
  spilled_ = false;
  lo_ = seen_;
  --seen_;
  next_start_ = start;
  take_more(cols, len, tab);
}

InFile::Result RawLines::line_slow(std::uint64_t n, const char*& cols, int& len, bool& tab,
                                   LineCursor& cursor) {
  const std::uint64_t r = n - base_;
  if (r > taken_ && !spilled_) return InFile::kEnd;  // the reader has read no such line
  if (r == seen_ && r > taken_) {
    cols = last_;
  } else {
    const InFile::Result got =
        cursor.line(st_.input.path(), n, cols, len, hole_line_, hole_offset_);
    if (got == InFile::kError) failure_ = cursor.failure();
    if (got != InFile::kLine) return got;
    fill_slot(fresh_, cols, len, true);  // whether it holds a tab is not known
    cols = fresh_;
  }
  // The line next after the ring's last goes into it when the ring has room: all the
  // lines of a section read again then come from the file once, not once for peek and
  // once more for get. When the ring holds every line read, it keeps lines again.
  if (r == taken_ + 1 && r - std::max(lo_, first_ + 1) < cap_) {
    std::memcpy(slot(r), cols, kSlotBytes);
    taken_ = r;
    note_kept(r);
    if (taken_ == seen_) spilled_ = false;
  }
  const auto byte = static_cast<unsigned char>(cols[InFile::kKeep]);
  len = byte & ~kTabBit;
  tab = (byte & kTabBit) != 0;
  return InFile::kLine;
}

void refuse_second_reading(RunState& st) {
  report_at(st, st.input.line(),
            "check: a section too long to hold in memory, in an input that cannot be read "
            "a second time");
  end_run(kSystemError);
}

}  // namespace sequr
