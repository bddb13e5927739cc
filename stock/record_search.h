#pragma once

#include "stock/outcome.h"
#include "stock/producto.h"
#include "stock/record_file.h"

namespace stock {

// What a search found: kDone with the record and its index, kMissing, or a
// failure with the system's reason.
struct Found {
  Result result;
  long index = 0;
  Record record{};
};

// Looks through the whole file for a record numbered `numero`: first from
// record `from` to the end, then from the first record up to `from`, so a
// caller that passes the record after the last one found cycles through
// records sharing a number. The number 0 never matches: empty records are not
// products. When found, the file is positioned right after the record.
Found findRecord(RecordReader& file, int numero, long from);

}  // namespace stock
