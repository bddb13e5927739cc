#pragma once

#include <iosfwd>

#include "console/input.h"
#include "stock/producto.h"
#include "stock/record_file.h"

namespace stock {

// Words and dialogue steps shared by the two stock programs.

extern const char kNoFile[];          // "No existe el fichero."
extern const char kCannotSaveData[];  // the data file could not be written
extern const char kCannotReadData[];  // the data file could not be read
extern const char kDescriptionTooLong[];

// The four lines that show one record: number, description, stock and an
// empty line.
void writeProductBlock(std::ostream& out, const Producto& p);

// Writes the block of every record from the file's position to its end,
// reading each into *rec. A read error is reported after the records read.
void listRecords(std::ostream& out, RecordFile& file, Record* rec);

enum class EntryResult { kFinished, kInputEnded, kWriteFailed };

// Asks for products until the number 0 and appends each one, whole, to
// `file` as soon as its stock has been typed. A product typed only in part is
// never written. Stops at once when a record cannot be written.
EntryResult enterProducts(console::Input& input, std::ostream& out, RecordFile& file);

}  // namespace stock
