#include "stock/record_search.h"

namespace stock {

namespace {

// Reads on until a record numbered `numero`, the end of the file, or the
// record `stop` (when stop >= 0).
SearchResult scan(RecordReader& file, int numero, long stop, Record* rec) {
  while (stop < 0 || file.index() < stop) {
    switch (file.read(rec)) {
      case ReadResult::kError:
        return {SearchResult::Kind::kReadError, 0};
      case ReadResult::kEnd:
        return {SearchResult::Kind::kMissing, 0};
      case ReadResult::kRecord:
        if (recordNumero(*rec) == numero) return {SearchResult::Kind::kFound, file.index() - 1};
    }
  }
  return {SearchResult::Kind::kMissing, 0};
}

}  // namespace

SearchResult findRecord(RecordReader& file, int numero, long from, Record* rec) {
  if (numero == 0) return {SearchResult::Kind::kMissing, 0};
  if (!file.seekRecord(from)) return {SearchResult::Kind::kReadError, 0};
  const SearchResult tail = scan(file, numero, -1, rec);
  if (tail.kind != SearchResult::Kind::kMissing || from == 0) return tail;
  if (!file.seekRecord(0)) return {SearchResult::Kind::kReadError, 0};
  return scan(file, numero, from, rec);
}

}  // namespace stock
