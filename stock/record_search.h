#pragma once

#include "stock/producto.h"
#include "stock/record_file.h"

namespace stock {

struct SearchResult {
  enum class Kind { kFound, kMissing, kReadError } kind;
  long index;  // the record found, when kFound
};

// Looks through the whole file for a record numbered `numero`: first from
// record `from` to the end, then from the first record up to `from`, so a
// caller that passes the record after the last one found cycles through
// records sharing a number. The number 0 never matches: empty records are not
// products. On kFound, *rec holds the record found and the file is positioned
// right after it; otherwise *rec may hold any record read.
SearchResult findRecord(RecordReader& file, int numero, long from, Record* rec);

}  // namespace stock
