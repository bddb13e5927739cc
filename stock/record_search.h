#pragma once

#include <optional>

#include "stock/producto.h"
#include "stock/record_file.h"

namespace stock {

// A record a search found, its index, and the file it was found in (which
// another program may since have replaced under the same name).
struct Found {
  long index = 0;
  Record record{};
  fs::FileId file;
  std::int64_t born = 0;  // when that file was made, where the system tells it
};

// Looks through the whole file for a record numbered `numero`: first from
// record `from` to the end, then from the first record up to `from`, so a
// caller that passes the record after the last one found cycles through
// records sharing a number. The number 0 never matches: empty records are not
// products. `*found` is the record, or nothing when no record has that
// number. When found, the file is positioned right after the record.
Status findRecord(RecordReader& file, int numero, long from, std::optional<Found>* found);

}  // namespace stock
