// The fixed file written from the lines of the file read a second time.
#include "fix/mender.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace sequr {

void Mender::pair(std::uint64_t line, const char* record, bool finding) {
  if (finding && take_finding(line)) write_mended(record);
}

void Mender::finding_changed(std::uint64_t line, unsigned words, const char* changed) {
  if (!take_finding(line)) return;
  // The line's columns as the check read them: the bytes held, blanks after them.
  char record[kLineCols];
  const std::size_t held = std::min(held_n_, static_cast<std::size_t>(kLineCols));
  std::memcpy(record, held_, held);
  std::memset(record + held, ' ', kLineCols - held);
  for (; words != 0; words &= words - 1) {
    std::memcpy(record + static_cast<std::size_t>(std::countr_zero(words)) * kWordCols, changed,
                kWordCols);
    changed += kWordCols;
  }
  write_mended(record);
}

bool Mender::take_finding(std::uint64_t line) {
  if (failed_ || (limit_ != 0 && line > limit_)) return false;
  return copy_through(line - 1) && take_line();
}

void Mender::write_mended(const char* record) {
  char mended[kMendedMax];
  const std::size_t n = mend(std::string_view(held_, held_n_), record, mended);
  if (write(mended, n) && write(ending_, ending_n_)) ++mended_;
}

void Mender::closing_added(const char* record) {
  std::memcpy(closing_record_, record, kLineCols);
  closing_ = true;
}

void Mender::closing_at(std::uint64_t line) { limit_ = line; }

bool Mender::finish() {
  if (failed_) return false;
  if (!copy_through(limit_ != 0 ? limit_ : UINT64_MAX)) return false;
  if (closing_ && !write_closing()) return false;
  return !failed_;
}

// The closing record after the last line, which gains the file's line end if it has none.
bool Mender::write_closing() {
  if (in_.line() > 0 && ending_n_ == 0 && !write(file_ending_, file_ending_n_)) return false;
  char rec[kMendedMax];
  const std::size_t n = added_form(std::string_view(held_, held_n_), closing_record_, rec);
  return write(rec, n) && write(file_ending_, file_ending_n_);
}

bool Mender::copy_through(std::uint64_t line) {
  while (!ended_ && in_.line() < line) {
    RawLineFile::Piece p;
    bool first = true;  // held_ keeps the line read last until the next one begins
    do {
      const BlockReader::Result r = in_.next(p);
      if (r == BlockReader::kError) return read_failed();
      if (r == BlockReader::kEnd) {
        ended_ = true;
        return line == UINT64_MAX || missing_line();
      }
      if (first) held_n_ = 0;
      first = false;
      if (!copy_piece(p)) return false;
    } while (!p.ends);
  }
  return true;
}

bool Mender::copy_piece(const RawLineFile::Piece& p) {
  hold(p);
  return write(p.data, p.size);
}

// The line's first bytes kept, its line end apart: mend needs no more (what stands past
// column 80 goes), and the rest is read past.
void Mender::hold(const RawLineFile::Piece& p) {
  const std::size_t content = p.size - p.ending;
  const std::size_t take = std::min(content, kHeld - held_n_);
  std::memcpy(held_ + held_n_, p.data, take);
  held_n_ += take;
  if (p.ends) keep_ending(p.data + content, p.ending);
}

bool Mender::take_line() {
  RawLineFile::Piece p;
  held_n_ = 0;
  do {
    const BlockReader::Result r = in_.next(p);
    if (r == BlockReader::kError) return read_failed();
    if (r == BlockReader::kEnd) {
      ended_ = true;
      return missing_line();
    }
    hold(p);
  } while (!p.ends);
  return true;
}

void Mender::keep_ending(const char* data, std::size_t n) {
  std::memcpy(ending_, data, n);
  ending_n_ = n;
  if (n > 0) {
    std::memcpy(file_ending_, data, n);
    file_ending_n_ = n;
  }
}

bool Mender::write(const char* data, std::size_t n) {
  if (n == 0 || out_.append(data, n)) return true;
  failure_ = out_.failure();
  failed_ = true;
  return false;
}

bool Mender::read_failed() {
  failure_ = in_.failure();
  failed_ = true;
  return false;
}

// A line paired is not in the file read again: the file changed since it was checked.
bool Mender::missing_line() {
  failure_ = {in_.path(), "read", EIO};
  failed_ = true;
  return false;
}

}  // namespace sequr
