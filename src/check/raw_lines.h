// The input's lines as the file holds them, for the check mode: the reader hands each
// line's first 80 columns (tabs and columns 67-80 as they stand) and its length to a
// ring, where they wait until the records re-sequencing makes of them are compared with
// them. A line no longer in the ring is read again from the file.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "records/columns.h"
#include "records/run_state.h"
#include "system/block_file.h"
#include "system/failure.h"

namespace sequr {

// A second reader of a regular file, moving forward only: the lines from a given one on.
class LineCursor {
 public:
  // Reads the bytes from begin up to end only, their first line numbered first_line.
  void set_range(std::uint64_t begin, std::uint64_t end, std::uint64_t first_line) {
    begin_ = begin;
    end_ = end;
    first_line_ = first_line;
    ranged_ = true;
  }
  // The file is the one whose stamp was same when first read: another file at its name,
  // or the same one changed, is a failure (platform::kChanged).
  void set_stamp(const platform::FileStamp& same) {
    same_ = same;
    stamped_ = true;
  }
  // Line n (1-based, not before the line given last) of the file at path, its kept columns
  // at cols and its length at len as InFile gives them. kEnd past the last line; kError
  // when the file cannot be opened again or read (failure() tells). In a range, a line at
  // or after from_line (when not 0) is read from from_offset, where that line begins, on.
  InFile::Result line(const std::string& path, std::uint64_t n, const char*& cols, int& len,
                      std::uint64_t from_line = 0, std::uint64_t from_offset = 0);
  const Failure& failure() const { return file_.failure(); }

 private:
  // Opens the file again at begin, its first line numbered first_line.
  bool open(const std::string& path, std::uint64_t begin, std::uint64_t first_line);

  InFile file_;
  platform::FileStamp same_;
  bool stamped_ = false;
  bool ranged_ = false;
  std::uint64_t begin_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t first_line_ = 1;
};

class RawLines final : public LineTap {
 public:
  // A ring of capacity lines (the largest power of two not above it) for the input of st, in memory
  // (capacity * kSlotBytes bytes that outlive it) or, when that is nullptr, in memory of its own. A
  // full ring is no failure for a regular file, whose lines are then read again; for any other file
  // it ends the run (status kSystemError, a located diagnostic), since what it did not hold would
  // be lost.
  RawLines(RunState& st, std::size_t capacity, char* memory = nullptr)
      : st_(st), cap_(std::bit_floor(std::max<std::size_t>(capacity, 1))), memory_(memory) {}
  RawLines(const RawLines&) = delete;
  RawLines& operator=(const RawLines&) = delete;

  // Takes the ring's memory; false when memory is short.
  bool reserve();
  // The input is the file's bytes from begin up to end, its first line numbered
  // first_line (as st.input numbers them): the line numbers below are those.
  void set_range(std::uint64_t begin, std::uint64_t end, std::uint64_t first_line) {
    base_ = first_line - 1;
    next_start_ = begin;
    input_ = &st_.input;
    again_.set_range(begin, end, first_line);
    ahead_.set_range(begin, end, first_line);
  }

  // The stamp of the input when opened: a second reading must find the same file.
  void set_stamp(const platform::FileStamp& same) {
    again_.set_stamp(same);
    ahead_.set_stamp(same);
  }

  // The lines the reader has read.
  std::uint64_t seen() const { return seen_; }
  // The first line after the closing record that holds anything but blanks and tabs.
  void after_closing(std::uint64_t line) override { after_closing_ = line; }
  std::uint64_t after_closing() const { return after_closing_; }

  // Line n (1-based; each call's n not less than the last one's): kLine with its columns
  // and length, kEnd when the input has no line n, kError when reading it again fails
  // (failure() tells). Lines before n are given up.
  InFile::Result get(std::uint64_t n, const char*& cols, int& len) {
    first_ = n - base_ - 1;
    bool tab = false;
    return line(n, cols, len, tab, again_);
  }
  // Line n as get gives it, giving nothing up: for the records of a section, made again
  // ahead of the lines get has reached (each call's n not less than the last one's).
  // tab: false when the line is known to hold no tab.
  InFile::Result peek(std::uint64_t n, const char*& cols, int& len, bool& tab) {
    return line(n, cols, len, tab, ahead_);
  }
  // How many of the lines from n on (at most most; n not before the line peek gave last)
  // the ring holds one after the other that hold no tab and nothing past column 66: the
  // record of each is the line as it stands.
  std::uint64_t plain_run(std::uint64_t n, std::uint64_t most) const {
    const std::uint64_t r = n - base_;
    if (r < lo_ || r > taken_) return 0;
    const std::uint64_t held = std::min(most, taken_ - r + 1);
    if (odd_ < r) return held;  // every line from r on is such a line
    const char* p = slot(r) + InFile::kKeep;
    const char* end = ring_ + cap_ * kSlotBytes;
    std::uint64_t k = 0;
    while (k < held && static_cast<unsigned char>(*p) <= static_cast<unsigned>(kTextCols)) {
      ++k;
      p += kSlotBytes;
      if (p >= end) p = ring_ + InFile::kKeep;
    }
    return k;
  }
  // The lines before n given up, as get(n) gives them up, without reading line n: for
  // lines known to be no finding.
  void pass_to(std::uint64_t n) { first_ = n - base_ - 1; }
  // What failed when get or peek gave kError.
  const Failure& failure() const { return failure_; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // The reader's line just read, when take found no free slot known (cols and len as
  // InFile::next_view gives them; tab: whether InFile saw a tab in it); then the slots
  // known free after it.
  void take_more(const char* cols, int len, bool tab) override {
    ++seen_;
    std::uint64_t start = 0;  // where the line begins, in a range
    if (input_ != nullptr) {
      start = next_start_;
      next_start_ = st_.input.offset();
    }
    if (!spilled_ && seen_ - std::max(lo_, first_ + 1) < cap_) {
      fill_slot(slot(seen_), cols, len, tab);
      taken_ = seen_;
      note_kept(seen_);
    } else {
      take_slow(cols, len, tab, start);
    }
    find_free();
  }
  // The slots from the next line's on that take may fill without a look at the ring: up
  // to the ring's end, and no more than the lines given up leave room for (they are given
  // up, never taken back, so the room only grows). None while the ring is full.
  void find_free() {
    free_ = 0;
    if (spilled_) return;
    const std::uint64_t used = seen_ + 1 - std::max(lo_, first_ + 1);
    if (used >= cap_) return;
    const std::uint64_t to_end = cap_ - (seen_ & (cap_ - 1));
    free_ = static_cast<std::size_t>(std::min(cap_ - used, to_end));
    slot_ = slot(seen_ + 1);
  }
  void take_slow(const char* cols, int len, bool tab, std::uint64_t start);
  // Line n from the ring where it holds it (nearly always), else line_slow.
  [[gnu::always_inline]] InFile::Result line(std::uint64_t n, const char*& cols, int& len,
                                             bool& tab, LineCursor& cursor) {
    const std::uint64_t r = n - base_;  // the line's number within the input
    if (r >= lo_ && r <= taken_) [[likely]] {
      cols = slot(r);
      const auto byte = static_cast<unsigned char>(cols[InFile::kKeep]);
      len = byte & ~kTabBit;
      tab = (byte & kTabBit) != 0;
      return InFile::kLine;
    }
    return line_slow(n, cols, len, tab, cursor);
  }
  // A line the ring does not hold: read again from the file, or kEnd past what the
  // reader has read.
  InFile::Result line_slow(std::uint64_t n, const char*& cols, int& len, bool& tab,
                           LineCursor& cursor);
  // Line r just put into its slot: odd_ moves on to it when it holds a tab or anything
  // past column 66 (or may: a line read again counts as holding a tab).
  void note_kept(std::uint64_t r) {
    if (static_cast<unsigned char>(slot(r)[InFile::kKeep]) > kTextCols) odd_ = r;
  }
  static void fill_slot(char* slot, const char* cols, int len, bool tab) {
    std::memcpy(slot, cols, InFile::kKeep);
    slot[InFile::kKeep] = static_cast<char>(len | (tab ? kTabBit : 0));
  }

  // The slot of the input's line r: the ring's lines are a power of two, so that finding
  // a slot costs no division.
  char* slot(std::uint64_t r) const { return ring_ + ((r - 1) & (cap_ - 1)) * kSlotBytes; }

  RunState& st_;
  std::uint64_t cap_;  // the largest power of two not above the capacity asked for
  char* memory_;       // the ring's memory when the caller gives it
  std::unique_ptr<char[], Free> owned_;  // else its own
  char* ring_ = nullptr;
  // The ring holds lines lo_ to taken_, those after first_ still needed. The lines
  // outside them (read while the ring was full, until what it held was given up) are
  // read again from the file; those that peek reads again go into the ring as it makes
  // room, so that get finds them there.
  // (taken_, the last line the ring holds, and seen_, the lines the reader has read, are
  // LineTap's, as take keeps them.)
  std::uint64_t lo_ = 1;
  std::uint64_t first_ = 0;  // lines given up
  bool spilled_ = false;     // the ring is full: lines go unkept until it is free again
  char last_[kSlotBytes];    // while spilled: the line the reader read last (line seen_)
  char fresh_[kSlotBytes];   // the line read again last
  std::uint64_t after_closing_ = 0;
  std::uint64_t base_ = 0;         // the input's lines before its first (a range of a file)
  std::uint64_t hole_line_ = 0;    // in a range: the first line not kept since the ring
  std::uint64_t hole_offset_ = 0;  // was last full, and where it begins
  LineCursor again_;               // the lines get reads again
  LineCursor ahead_;               // the lines peek reads again
  Failure failure_;                // the second reading's failure
};

// How a check refuses an input it would have to read twice and cannot: at the line read
// last, status kSystemError.
[[noreturn]] void refuse_second_reading(RunState& st);

}  // namespace sequr
