#include "stock/record_search.h"

namespace stock {

namespace {

// Reads on until a record numbered `numero` (`*found`), the end of the
// file, or the record `stop` (when stop >= 0).
Status scan(RecordReader& file, int numero, long stop, std::optional<Found>* found) {
  Record record;
  while (stop < 0 || file.index() < stop) {
    bool atEnd = false;
    const Status read = file.read(&record, &atEnd);
    if (!read.ok() || atEnd) return read;
    if (recordNumero(record) == numero) {
      *found = Found{file.index() - 1, record, {}};
      return read;
    }
  }
  return Status();
}

}  // namespace

Status findRecord(RecordReader& file, int numero, long from, std::optional<Found>* found) {
  found->reset();
  if (numero == 0) return Status();
  file.seekRecord(from);
  const Status tail = scan(file, numero, -1, found);
  if (!tail.ok() || *found || from == 0) return tail;
  file.seekRecord(0);
  return scan(file, numero, from, found);
}

}  // namespace stock
