// The raw lines of a file, read in the blocks of BlockReader.
#include "system/raw_line_file.h"

namespace sequr {
namespace {

// The line ends of a CR that ended a block, told as a piece of their own.
constexpr char kCrLf[] = "\r\n";

}  // namespace

bool RawLineFile::refill() {
  passed_ += end_;  // the block read through
  if (drop_ && passed_ - dropped_ >= kDropStep) {
    // Advice only: pages the system keeps are read again as ever.
    (void)platform::drop_cached(fd(), dropped_, passed_ - dropped_);
    dropped_ = passed_;
  }
  if (!fill()) return false;
  lf_ = next_of('\n', pos_);
  return true;
}

// After a CR that ended a block: a LF that begins the next block belongs to its line end.
BlockReader::Result RawLineFile::pending_end(Piece& piece) {
  pending_cr_ = false;
  const bool more = pos_ < end_ || refill();
  if (!more && failure_) return kError;
  const bool lf = more && data_[pos_] == '\n';
  if (lf) {
    ++pos_;
    lf_ = next_of('\n', pos_);
  }
  piece = {kCrLf, lf ? std::size_t{2} : std::size_t{1}, true, lf ? std::size_t{2} : std::size_t{1}};
  in_line_ = false;
  ++line_;
  return kLine;
}

BlockReader::Result RawLineFile::next(Piece& piece) {
  if (pending_cr_) return pending_end(piece);
  if (pos_ == end_ && !refill()) {
    if (failure_) return kError;
    if (!in_line_) return kEnd;
    piece = {data_, 0, true, 0};  // the last line, without a line end
    in_line_ = false;
    ++line_;
    return kLine;
  }
  if (cr_ < pos_) cr_ = next_of('\r', pos_);
  const char* start = data_ + pos_;
  const std::size_t stop = lf_ < cr_ ? lf_ : cr_;  // kNone is the largest
  if (stop == kNone || (stop == cr_ && cr_ + 1 == end_)) {
    // The line goes on in the next block, or its CR may be followed by a LF there.
    pending_cr_ = stop != kNone;
    piece = {start, (stop == kNone ? end_ : stop) - pos_, false, 0};
    pos_ = end_;
    in_line_ = true;
    return kLine;
  }
  std::size_t ending = 1;
  if (stop == cr_ && data_[cr_ + 1] == '\n') ending = 2;
  piece = {start, stop + ending - pos_, true, ending};
  pos_ = stop + ending;
  if (stop == cr_) cr_ = next_of('\r', pos_);
  if (lf_ < pos_) lf_ = next_of('\n', pos_);
  in_line_ = false;
  ++line_;
  return kLine;
}

}  // namespace sequr
