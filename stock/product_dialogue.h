#pragma once

#include <functional>
#include <iosfwd>

#include "console/input.h"
#include "stock/producto.h"
#include "stock/record_file.h"

namespace stock {

// Words and dialogue steps shared by the two stock programs.

extern const char kNoFile[];          // "No existe el fichero."
extern const char kCannotSaveData[];  // the data file could not be written
extern const char kCannotReadData[];  // the data file could not be read
extern const char kCannotReadCopy[];  // the closing copy could not be read
extern const char kDescriptionTooLong[];
// A partial record at the end of the data file was cut off before appending.
extern const char kDiscardedTail[];

// The four lines that show one record: number, description, stock and an
// empty line.
void writeProductBlock(std::ostream& out, const Producto& p);

// Writes the block of every record from the file's position to its end,
// reading each into *rec, under a shared lock. A read error is reported
// after the records read, with `cannotRead` as the line; false then.
bool listRecords(std::ostream& out, RecordFile& file, Record* rec, const char* cannotRead);

enum class EntryResult { kFinished, kInputEnded, kWriteFailed };

// Asks for products until the number 0 and hands each one, whole, to `store`
// as soon as its stock has been typed. A product typed only in part is never
// stored. Stops at once when `store` answers false (it could not be written).
EntryResult enterProducts(console::Input& input, std::ostream& out,
                          const std::function<bool(const Record&)>& store);

}  // namespace stock
