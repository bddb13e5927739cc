#include "stock/record_search.h"

namespace stock {

namespace {

// Reads on until a record numbered `numero`, the end of the file, or the
// record `stop` (when stop >= 0).
Found scan(RecordReader& file, int numero, long stop) {
  Found found;
  while (stop < 0 || file.index() < stop) {
    switch (file.read(&found.record)) {
      case ReadResult::kError:
        found.result = {Outcome::kReadFailed, file.status()};
        return found;
      case ReadResult::kEnd:
        found.result.outcome = Outcome::kMissing;
        return found;
      case ReadResult::kRecord:
        if (recordNumero(found.record) == numero) {
          found.index = file.index() - 1;
          return found;
        }
    }
  }
  found.result.outcome = Outcome::kMissing;
  return found;
}

}  // namespace

Found findRecord(RecordReader& file, int numero, long from) {
  Found missing;
  missing.result.outcome = Outcome::kMissing;
  if (numero == 0) return missing;
  file.seekRecord(from);
  const Found tail = scan(file, numero, -1);
  if (tail.result.outcome != Outcome::kMissing || from == 0) return tail;
  file.seekRecord(0);
  return scan(file, numero, from);
}

}  // namespace stock
