#pragma once

// The stock manager's changes of one record in its place: a deletion and a
// restock. Each is a pure edit, the record as it stands in and the outcome
// out, that StockFile::edit() makes under the file's lock. kRecordEdits
// lists them all; the tests and the fuzzing check every change from that
// list, so a new change is its edit, its row there and its dialogue.

#include <cstddef>
#include <functional>

#include "stock/outcome.h"
#include "stock/producto.h"

namespace stock {

// What a change makes of the record as it stands. On kDone `*rec` is the
// record to write in its place; any other outcome writes nothing.
using Edit = std::function<Outcome(Record* rec)>;

// A deletion: the empty product in the record's place.
Outcome blank(Record* rec);
// A restock: `received` more units (fewer when negative), every other byte
// as it was; kTooMany when the stock would not fit in its 32 bits.
Edit addingUnits(int received);

// Which record a change is made to.
enum class Target {
  kFirstNumbered,  // the first with the number asked, found under the same lock
  kSeen,           // the one the user was shown, while it is still that product
};

// One change, as the tests and the fuzzing see it.
struct RecordEdit {
  const char* name;  // "a deletion"
  Target target;
  Edit (*example)();  // the edit with an answer a user might give
  // What it may leave of a product's record: the empty product, or the
  // record with only the bytes from `from` up to `to` changed.
  bool blanks;
  std::size_t from;
  std::size_t to;
};

inline const RecordEdit kRecordEdits[] = {
    {"a deletion", Target::kFirstNumbered, [] { return Edit(blank); }, true, 0, kRecordSize},
    {"a restock", Target::kSeen, [] { return addingUnits(5); }, false, kExistenciasOffset,
     kRecordSize},
};

}  // namespace stock
