/*
 * Edits a record in memory only; a refused restock returns before anything is written to it.
 */
#include "stock/record_edit.h"

#include <cstdint>
#include <limits>

namespace stock {

Outcome blank(Record* rec) {
  Producto().encodeTo(rec);
  return Outcome::kDone;
}

Edit addingUnits(int received) {
  return [received](Record* rec) {
    // Summed in 64 bits: 2147483646 + 2 would overflow 32 bits before the check.
    const std::int64_t exist = std::int64_t{recordExistencias(*rec)} + received;
    if (exist > std::numeric_limits<std::int32_t>::max() ||
        exist < std::numeric_limits<std::int32_t>::min())
      return Outcome::kTooMany;
    setRecordExistencias(rec, static_cast<std::int32_t>(exist));
    return Outcome::kDone;
  };
}

}  // namespace stock
