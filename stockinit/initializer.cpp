#include "stockinit/initializer.h"

#include <ostream>

#include "console/input.h"
#include "stock/product_dialogue.h"
#include "stock/record_file.h"

namespace stockinit {
namespace {

using stock::Producto;
using stock::Record;
using stock::RecordFile;

// Input phase. False when the file could not be created or written; the
// user has been told.
bool createFile(console::Input& input, std::ostream& out, const std::string& path) {
  RecordFile file;
  if (file.open(path, "wb") != RecordFile::OpenResult::kOpened) {
    out << "No se puede crear el fichero Productos.dat.\n";
    return false;
  }
  // The end of input ends the typing as a 0 would: what was stored stays.
  const stock::EntryResult entered = stock::enterProducts(input, out, file);
  if (entered == stock::EntryResult::kWriteFailed || !file.close()) {
    out << stock::kCannotSaveData << '\n';
    return false;
  }
  return true;
}

void listAll(std::ostream& out, const std::string& path, Record* rec) {
  RecordFile file;
  if (file.open(path, "rb") != RecordFile::OpenResult::kOpened) {
    out << stock::kNoFile << std::flush;
    return;
  }
  stock::listRecords(out, file, rec);
}

// The run of records without stock at the head of the file.
void listLeadingWithoutStock(std::ostream& out, const std::string& path, Record* rec) {
  RecordFile file;
  if (file.open(path, "rb") != RecordFile::OpenResult::kOpened) return;
  RecordFile::ReadResult got;
  while ((got = file.read(rec)) == RecordFile::ReadResult::kRecord) {
    const Producto prod = Producto::DecodeFrom(*rec);
    if (prod.getExistencias() != 0) return;
    out << "El numero de producto: " << prod.getNumero()
        << "\nLa descripcion del producto: " << prod.getDescripcion() << '\n';
  }
  if (got == RecordFile::ReadResult::kError) out << stock::kCannotReadData << '\n';
}

}  // namespace

int runInitializer(std::istream& in, std::ostream& out, const console::Screen& screen,
                   const std::string& path) {
  console::Input input(in, out);
  if (!createFile(input, out, path)) {
    out.flush();
    return 1;
  }
  screen.pause();
  screen.clear();

  Record rec;
  listAll(out, path, &rec);
  screen.pause();
  screen.clear();

  listLeadingWithoutStock(out, path, &rec);
  out.flush();
  return 0;
}

}  // namespace stockinit
