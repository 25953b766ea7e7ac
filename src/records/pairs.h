// What the comparison of a check tells the fix mode: the fate of each input line it pairs
// with a record.
#pragma once

#include <cstdint>

namespace sequr {

// What becomes of each input line a check pairs with a record, told in line order.
class PairsOut {
 public:
  // Input line `line` (1-based in the file) pairs with `record`, the 80 columns
  // re-sequencing makes of it; `finding`: whether the check reports the pair.
  virtual void pair(std::uint64_t line, const char* record, bool finding) = 0;
  // A finding, as pair tells it, with the line's first 80 columns as the check read
  // them (cols: its bytes up to column 80, blank after its end): a receiver that reads
  // the line again needs only the columns of record that differ from them.
  virtual void finding(std::uint64_t line, const char* cols, const char* record) {
    (void)cols;
    pair(line, record, true);
  }
  // The closing record a transmission lacks, made after its last line (a finding).
  virtual void closing_added(const char* record) = 0;
  // The input's closing record is line `line`: every line after it is left out.
  virtual void closing_at(std::uint64_t line) = 0;

 protected:
  ~PairsOut() = default;
};

// Lines never paired (an entry file's made header record is not a line) are not told.

}  // namespace sequr
