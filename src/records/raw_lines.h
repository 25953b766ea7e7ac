// The input's lines as the file holds them, for the check mode: the reader hands each
// line's first 80 columns (tabs and columns 67-80 as they stand) and its length to a
// ring, where they wait until the records re-sequencing makes of them are compared with
// them. A line no longer in the ring is read again from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "records/columns.h"
#include "records/run_state.h"
#include "system/block_file.h"

namespace sequr {

// A second reader of a regular file, moving forward only: the lines from a given one on.
class LineCursor {
 public:
  // Line n (1-based, not before the line given last) of the file at path, its kept columns
  // at cols and its length at len as InFile gives them. kEnd past the last line; kError
  // with errno set when the file cannot be opened again or read.
  InFile::Result line(const std::string& path, std::uint64_t n, const char*& cols, int& len);

 private:
  InFile file_;
};

class RawLines {
 public:
  // The bytes a line takes in the ring: its kept columns and its length.
  static constexpr std::size_t kSlotBytes = InFile::kKeep + 1;

  // A ring of capacity lines for the input of st. A full ring is no failure for a regular
  // file, whose lines from there on are read again; for any other file it ends the run
  // (status kSystemError, a located diagnostic), since what it held would be lost.
  RawLines(RunState& st, std::size_t capacity) : st_(st), cap_(capacity) {}
  RawLines(const RawLines&) = delete;
  RawLines& operator=(const RawLines&) = delete;

  // Takes the ring's memory; false when memory is short.
  bool reserve();

  // The reader's line just read (cols and len as InFile::next_view gives them).
  void take(const char* cols, int len) {
    if (!spilled_ && taken_ - first_ < cap_) {
      char* slot = ring_.get() + (taken_ % cap_) * kSlotBytes;
      std::memcpy(slot, cols, InFile::kKeep);
      slot[InFile::kKeep] = static_cast<char>(len);
      ++taken_;
      return;
    }
    take_slow();
  }
  // The first line after the closing record that holds anything but blanks and tabs.
  void after_closing(std::uint64_t line) { after_closing_ = line; }
  std::uint64_t after_closing() const { return after_closing_; }

  // Line n (1-based; each call's n greater than the last one's): kLine with its columns
  // and length, kEnd when the input has no line n, kError (errno set) when reading it
  // again fails. Lines before n are given up.
  InFile::Result get(std::uint64_t n, const char*& cols, int& len);

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  void take_slow();

  RunState& st_;
  std::size_t cap_;
  std::unique_ptr<char[], Free> ring_;
  std::uint64_t first_ = 0;  // lines given up: the ring holds lines first_ + 1 on
  std::uint64_t taken_ = 0;  // lines taken into the ring
  bool spilled_ = false;     // the ring was full: lines after taken_ are read again
  std::uint64_t after_closing_ = 0;
  LineCursor again_;
};

// How a check refuses an input it would have to read twice and cannot: at the line read
// last, status kSystemError.
[[noreturn]] void refuse_second_reading(RunState& st);

}  // namespace sequr
