// An EXFOR record as it travels between the routines: content columns 1-66 and the
// column-80 flag. Columns 67-79 exist only in the output file, built by the writer.
#pragma once

#include "records/columns.h"

namespace sequr {

struct Record {
  char text[kTextCols];  // columns 1-66, blank-padded
  char flag = ' ';       // column 80
};

}  // namespace sequr
