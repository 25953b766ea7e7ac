// A file's lines as raw bytes, their line ends kept: for the fix mode, which copies the
// lines it does not mend byte for byte. A line is handed out in pieces, each within one
// block, so that a line of any length costs bounded memory.
#pragma once

#include <cstddef>

#include "system/in_file.h"

namespace sequr {

class RawLineFile : public BlockReader {
 public:
  // A piece of the current line: size bytes at data (valid until the next call), in
  // file order. The piece that ends the line has ends set, and its last `ending` bytes
  // are the line's end: 1 (LF or CR), 2 (CR LF) or 0 (a last line without one).
  struct Piece {
    const char* data = nullptr;
    std::size_t size = 0;
    bool ends = false;
    std::size_t ending = 0;
  };

  RawLineFile() = default;
  ~RawLineFile() = default;

  // The next piece: kLine, or kEnd after the last line, or kError (failure() tells).
  // A line ends as LineFile ends it: at LF, at CR LF, or at a CR alone. line() counts
  // the lines ended so far.
  Result next(Piece& piece);

  // From now on, the file (read once from its start) is read as a file about to be
  // replaced: the system is told, a few megabytes at a time, that the bytes read will
  // not be read again (platform::drop_cached), so that the memory their pages take serves
  // the file written in its place.
  void drop_behind() { drop_ = true; }

 private:
  // The bytes told at a time: few calls, and little held before the pages go.
  static constexpr std::uint64_t kDropStep = std::uint64_t{8} << 20;

  bool refill();  // the next block, its first line feed found
  Result pending_end(Piece& piece);

  std::size_t lf_ = kNone;   // the first line feed at or after pos_
  bool in_line_ = false;     // a piece of a line not yet ended has been handed out
  bool pending_cr_ = false;  // the block ended on a CR: its line end is told next
  bool drop_ = false;
  std::uint64_t passed_ = 0;   // the bytes of the blocks read through
  std::uint64_t dropped_ = 0;  // the bytes told not to be read again
};

}  // namespace sequr
