#include "stockdb/stock_menu.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>

#include "console/input.h"
#include "console/menu.h"
#include "stock/product_dialogue.h"
#include "stock/record_file.h"
#include "stockdb/record_search.h"

namespace stockdb {
namespace {

using console::pauseAndClear;
using console::Step;
using stock::Producto;
using stock::Record;
using stock::RecordFile;

const char kCannotOpenData[] = "No se puede abrir el fichero Productos.dat.";
const char kCannotSaveCopy[] = "No se ha podido guardar el fichero Productos2.dat.";

class StockMenu {
 public:
  StockMenu(std::istream& in, std::ostream& out, const console::Screen& screen,
            const StockPaths& paths)
      : input(in, out), out(out), screen(screen), paths(paths) {
    Producto().EncodeTo(&vacio);
  }

  void run() { console::runMenu(*this, kEntries, input, out, screen, nullptr); }

 private:
  Step addProducts();
  Step deleteProduct();
  Step searchProducts();
  Step restock();
  Step listFile();
  Step copyAndLeave();

  // What to do after a record was found.
  enum class Next { kAskAgain, kStop, kInputEnded };
  // Asks for product numbers until 0 and looks for each one over the whole
  // file, starting after the record the previous search found. A record
  // found is in `prod`, and `onFound` gets its index. Ends with the pause
  // and the clearing, unless input ended (then kLeave).
  Step searchEach(RecordFile& file, const char* prompt, const std::function<Next(long)>& onFound,
                  const std::function<void()>& onMissing);
  // Opens the data file, telling the user when it cannot be opened.
  bool openData(RecordFile* file, const char* mode);
  // Copies the records before the first empty one; false when the copy could
  // not be written, the user having been told.
  bool writeCopy(RecordFile& source);

  void line(const char* text) { out << text << '\n'; }

  static const console::MenuEntry<StockMenu> kEntries[6];

  console::Input input;
  std::ostream& out;
  const console::Screen& screen;
  const StockPaths& paths;
  Record vacio;  // the empty product, written over a record to delete it
  Record prod;   // the record buffer: the record last read
};

const console::MenuEntry<StockMenu> StockMenu::kEntries[6] = {
    {1, "1 - ALTA DE UN PRODUCTO", &StockMenu::addProducts},
    {2, "2 - BAJA DE UN PRODUCTO", &StockMenu::deleteProduct},
    {3, "3 - BUSQUEDA DE UN PRODUCTO", &StockMenu::searchProducts},
    {4, "4 - MODIFICACION DE LAS EXISTENCIAS DE UN PRODUCTO", &StockMenu::restock},
    {5, "5 - MOSTRAR TODO EL FICHERO", &StockMenu::listFile},
    {6, "6 - FIN", &StockMenu::copyAndLeave},
};

bool StockMenu::openData(RecordFile* file, const char* mode) {
  switch (file->open(paths.datos, mode)) {
    case RecordFile::OpenResult::kOpened:
      return true;
    case RecordFile::OpenResult::kNotFound:
      line(stock::kNoFile);
      return false;
    case RecordFile::OpenResult::kError:
      line(kCannotOpenData);
      return false;
  }
  return false;
}

Step StockMenu::addProducts() {
  RecordFile file;
  if (file.open(paths.datos, "ab") != RecordFile::OpenResult::kOpened) {
    line(kCannotOpenData);
    return pauseAndClear(screen);
  }
  switch (stock::enterProducts(input, out, file)) {
    case stock::EntryResult::kInputEnded:
      return Step::kLeave;  // every product typed in full is already stored
    case stock::EntryResult::kWriteFailed:
      line(stock::kCannotSaveData);
      break;
    case stock::EntryResult::kFinished:
      if (!file.close()) line(stock::kCannotSaveData);
      break;
  }
  return pauseAndClear(screen);
}

Step StockMenu::deleteProduct() {
  RecordFile file;
  if (!openData(&file, "rb+")) return pauseAndClear(screen);
  const auto numpro = input.number("Introduce numero de producto para dar de baja: ");
  if (!numpro) return Step::kLeave;
  const SearchResult found = findRecord(file, *numpro, 0, &prod);
  switch (found.kind) {
    case SearchResult::kFound:
      if (file.seekRecord(found.index) && file.writeNow(vacio))
        line("Producto borrado.");
      else
        line(stock::kCannotSaveData);
      break;
    case SearchResult::kMissing:
      line("No existe ese numero de producto.");
      break;
    case SearchResult::kReadError:
      line(stock::kCannotReadData);
      break;
  }
  return pauseAndClear(screen);
}

Step StockMenu::searchEach(RecordFile& file, const char* prompt,
                           const std::function<Next(long)>& onFound,
                           const std::function<void()>& onMissing) {
  long next = 0;
  for (;;) {
    const auto numpro = input.number(prompt);
    if (!numpro) return Step::kLeave;
    if (*numpro == 0) return pauseAndClear(screen);
    const SearchResult found = findRecord(file, *numpro, next, &prod);
    switch (found.kind) {
      case SearchResult::kReadError:
        line(stock::kCannotReadData);
        return pauseAndClear(screen);
      case SearchResult::kMissing:
        onMissing();
        break;
      case SearchResult::kFound:
        next = found.index + 1;
        switch (onFound(found.index)) {
          case Next::kAskAgain:
            break;
          case Next::kStop:
            return pauseAndClear(screen);
          case Next::kInputEnded:
            return Step::kLeave;
        }
        break;
    }
  }
}

Step StockMenu::searchProducts() {
  RecordFile file;
  if (!openData(&file, "rb")) return pauseAndClear(screen);
  return searchEach(
      file, "Introduce numero de producto para buscar(0 para salir): ",
      [this](long) {
        const Producto p = Producto::DecodeFrom(prod);
        out << "La descripcion del producto: " << p.getDescripcion()
            << "\nEl numero de existencias: " << p.getExistencias() << '\n';
        pauseAndClear(screen);
        return Next::kAskAgain;
      },
      [this] {
        line("No existe el producto.");
        pauseAndClear(screen);
      });
}

Step StockMenu::restock() {
  RecordFile file;
  if (!openData(&file, "rb+")) return pauseAndClear(screen);
  return searchEach(
      file, "Introduce numero de producto para modificar existencias (0 para salir): ",
      [&](long index) {
        out << "\nProducto: " << Producto::DecodeFrom(prod).getDescripcion() << '\n';
        const auto num = input.number("Introduce cuantos productos hemos recibido: ");
        if (!num) return Next::kInputEnded;
        const std::int64_t exist =
            std::int64_t{stock::DecodeInt32(prod, stock::kExistenciasOffset)} + *num;
        if (exist > std::numeric_limits<std::int32_t>::max() ||
            exist < std::numeric_limits<std::int32_t>::min()) {
          line("Demasiadas existencias: el producto no se ha modificado.");
          return Next::kAskAgain;
        }
        // Only the stock changes: every other byte of the record stays as read.
        stock::EncodeInt32(&prod, stock::kExistenciasOffset, static_cast<std::int32_t>(exist));
        if (!file.seekRecord(index) || !file.writeNow(prod)) {
          line(stock::kCannotSaveData);
          return Next::kStop;
        }
        return Next::kAskAgain;
      },
      [this] { line("No hay ningun producto con ese numero."); });
}

Step StockMenu::listFile() {
  RecordFile file;
  if (openData(&file, "rb")) stock::listRecords(out, file, &prod);
  return pauseAndClear(screen);
}

bool StockMenu::writeCopy(RecordFile& source) {
  RecordFile copy;
  if (copy.open(paths.copia, "wb") != RecordFile::OpenResult::kOpened) {
    line(kCannotSaveCopy);
    return false;
  }
  bool written = true;
  RecordFile::ReadResult got = RecordFile::ReadResult::kEnd;
  // Whole 40-byte blocks, so the copy keeps every byte of each record.
  while (source.isOpen() && (got = source.read(&prod)) == RecordFile::ReadResult::kRecord &&
         stock::DecodeInt32(prod, stock::kNumeroOffset) != 0) {
    if (!copy.write(prod)) {
      written = false;
      break;
    }
  }
  if (!copy.close()) written = false;
  if (got == RecordFile::ReadResult::kError) {
    line(stock::kCannotReadData);
    return false;
  }
  if (!written) line(kCannotSaveCopy);
  return written;
}

Step StockMenu::copyAndLeave() {
  RecordFile source;
  const RecordFile::OpenResult opened = source.open(paths.datos, "rb");
  if (opened == RecordFile::OpenResult::kError) {
    // Leave any earlier copy alone rather than replace it with nothing.
    line(kCannotOpenData);
  } else if (writeCopy(source)) {
    RecordFile copy;
    if (copy.open(paths.copia, "rb") == RecordFile::OpenResult::kOpened)
      stock::listRecords(out, copy, &prod);
  }
  pauseAndClear(screen);
  return Step::kLeave;
}

}  // namespace

int runStockDb(std::istream& in, std::ostream& out, const console::Screen& screen,
               const StockPaths& paths) {
  StockMenu(in, out, screen, paths).run();
  out.flush();
  return 0;
}

}  // namespace stockdb
