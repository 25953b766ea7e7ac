// The form of a mended line: what a line the check reports becomes when the fix mode
// mends it in place, keeping the form of the file's lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "records/columns.h"

namespace sequr {

// The most bytes a mended line takes (its line end not counted).
inline constexpr std::size_t kMendedMax = kLineCols;

// Writes to out (room for kMendedMax bytes) the mended form of the line old (its bytes
// without the line end, of any length) paired with record (the 80 columns re-sequencing
// makes of it), and returns the bytes written.
//
// The old line is first cut at column 80 (what stood after it goes). When its columns
// 1-66 hold a tab, they are taken as re-sequencing reads them, tabs expanded (and the
// line's width is then that of the expanded text, at most 66, when the line ends before
// column 67). The mended line's columns are those of the record, except
//  - a count field (columns 12-22, 23-33) the old line leaves blank stays blank where
//    the record holds 0 there;
//  - columns 67-79 stay blank when the old line's are blank or absent (it carries no
//    identification).
// Its width: where the old line is empty or ends in a non-blank (the published form,
// lines trimmed), the mended line ends at its last non-blank column; where the old line
// ends in a blank, the mended line keeps the old width, and is longer when its last
// non-blank column lies further on (the blanks up to the old width padding it).
std::size_t mend(std::string_view old, const char* record, char* out);

// The form of a record added after a file's last line (the closing record a transmission
// lacks), written to out (room for kMendedMax bytes) as the file's last line `model`
// shows the file's lines: the identification (columns 67-79) only where the model
// carries one, and its width by the rule of mend (the model taken as the old line).
// Returns the bytes written.
std::size_t added_form(std::string_view model, const char* record, char* out);

}  // namespace sequr
