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

const char kUsage[] =
    "Uso: stockdb [--help | --version]\n"
    "\n"
    "Mantiene el fichero de productos Productos.dat del directorio actual desde un\n"
    "menu numerado: alta, baja, busqueda, entrada de existencias y listado. Al\n"
    "salir con la opcion 6 escribe Productos2.dat, una copia de los productos\n"
    "anteriores al primer registro borrado, y la muestra.\n"
    "\n"
    "Escriba el numero de la opcion y pulse Intro; las descripciones son una sola\n"
    "palabra de hasta 29 caracteres. Tras cada operacion pulse una tecla para\n"
    "continuar. Con las respuestas por una tuberia, el programa termina con\n"
    "estado 1 en cuanto una operacion no puede seguir.\n";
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

  // Runs the dialogue; the exit status.
  int run() {
    console::runMenu(*this, kEntries, input, out, screen, nullptr);
    return status;
  }

 private:
  Step addProducts();
  Step deleteProduct();
  Step searchProducts();
  Step restock();
  Step listFile();
  Step copyAndLeave();

  // What to do after a record was found.
  enum class Next { kAskAgain, kCannotGoOn, kInputEnded };
  // Asks for product numbers until 0 and looks for each one over the whole
  // file, under a shared lock, starting after the record the previous search
  // found. `onFound` gets the index of the record found, which is in `prod`.
  // Ends with the pause and the clearing, unless input ended (then kLeave).
  Step searchEach(RecordFile& file, const char* prompt, const std::function<Next(long)>& onFound,
                  const std::function<void()>& onMissing);
  // Adds `received` units to the stock of record `index`, which the user
  // chose as product `numero`: one change under an exclusive lock, on the
  // record as it is now.
  Next addUnits(RecordFile& file, long index, int numero, int received);
  // Opens the data file, telling the user when it cannot be opened.
  bool openData(RecordFile* file, RecordFile::Access access);
  // Copies the records before the first empty one into a new copy that
  // replaces the old one only once complete; false when it could not be made,
  // the user having been told.
  bool writeCopy(RecordFile& source);

  // An operation could not go on as asked, and the user has been told. At a
  // terminal the user goes on with the menu; a script's later answers were
  // meant for questions that will not come, so the program ends instead.
  Step cannotGoOn() {
    if (screen.interactive) return pauseAndClear(screen);
    status = 1;
    return Step::kLeave;
  }
  void writeFailed(const char* message) {
    line(message);
    status = 1;
  }

  void line(const char* text) { out << text << '\n'; }

  static const console::MenuEntry<StockMenu> kEntries[6];

  console::Input input;
  std::ostream& out;
  const console::Screen& screen;
  const StockPaths& paths;
  Record vacio;  // the empty product, written over a record to delete it
  Record prod;   // the record buffer: the record last read
  int status = 0;
};

const console::MenuEntry<StockMenu> StockMenu::kEntries[6] = {
    {1, "1 - ALTA DE UN PRODUCTO", &StockMenu::addProducts},
    {2, "2 - BAJA DE UN PRODUCTO", &StockMenu::deleteProduct},
    {3, "3 - BUSQUEDA DE UN PRODUCTO", &StockMenu::searchProducts},
    {4, "4 - MODIFICACION DE LAS EXISTENCIAS DE UN PRODUCTO", &StockMenu::restock},
    {5, "5 - MOSTRAR TODO EL FICHERO", &StockMenu::listFile},
    {6, "6 - FIN", &StockMenu::copyAndLeave},
};

bool StockMenu::openData(RecordFile* file, RecordFile::Access access) {
  switch (file->open(paths.datos, access)) {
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
  if (file.open(paths.datos, RecordFile::Access::kAppend) != RecordFile::OpenResult::kOpened) {
    line(kCannotOpenData);
    return cannotGoOn();
  }
  bool wrote = false;
  // Each product is one change: appended whole under an exclusive lock.
  const auto append = [&](const Record& rec) {
    const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
    bool discardedTail = false;
    const bool appended = lock.held() && file.append(rec, &discardedTail);
    if (discardedTail) line(stock::kDiscardedTail);
    wrote = wrote || appended;
    return appended;
  };
  const stock::EntryResult entered = stock::enterProducts(input, out, append);
  const bool synced = !wrote || file.sync();
  const bool closed = file.close();
  if (entered == stock::EntryResult::kWriteFailed || !synced || !closed) {
    writeFailed(stock::kCannotSaveData);
    return entered == stock::EntryResult::kInputEnded ? Step::kLeave : cannotGoOn();
  }
  // At the end of input every product typed in full is already stored.
  return entered == stock::EntryResult::kInputEnded ? Step::kLeave : pauseAndClear(screen);
}

Step StockMenu::deleteProduct() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kUpdate)) return cannotGoOn();
  const auto numpro = input.number("Introduce numero de producto para dar de baja: ");
  if (!numpro) return Step::kLeave;
  {
    // The search and the blanking are one change.
    const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
    const SearchResult found = lock.held() ? findRecord(file, *numpro, 0, &prod)
                                           : SearchResult{SearchResult::kReadError, 0};
    switch (found.kind) {
      case SearchResult::kFound:
        if (!file.seekRecord(found.index) || !file.writeNow(vacio) || !file.sync()) {
          writeFailed(stock::kCannotSaveData);
          return cannotGoOn();
        }
        line("Producto borrado.");
        break;
      case SearchResult::kMissing:
        line("No existe ese numero de producto.");
        break;
      case SearchResult::kReadError:
        line(stock::kCannotReadData);
        return cannotGoOn();
    }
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
    SearchResult found{SearchResult::kReadError, 0};
    {
      const stock::FileLock lock(file, RecordFile::LockKind::kShared);
      if (lock.held()) found = findRecord(file, *numpro, next, &prod);
    }
    switch (found.kind) {
      case SearchResult::kReadError:
        line(stock::kCannotReadData);
        return cannotGoOn();
      case SearchResult::kMissing:
        onMissing();
        break;
      case SearchResult::kFound:
        next = found.index + 1;
        switch (onFound(found.index)) {
          case Next::kAskAgain:
            break;
          case Next::kCannotGoOn:
            return cannotGoOn();
          case Next::kInputEnded:
            return Step::kLeave;
        }
        break;
    }
  }
}

Step StockMenu::searchProducts() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kRead)) return cannotGoOn();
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

StockMenu::Next StockMenu::addUnits(RecordFile& file, long index, int numero, int received) {
  const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
  Record current;
  RecordFile::ReadResult got = RecordFile::ReadResult::kError;
  if (lock.held() && file.seekRecord(index)) got = file.read(&current);
  if (got == RecordFile::ReadResult::kError) {
    line(stock::kCannotReadData);
    return Next::kCannotGoOn;
  }
  // Another program may have deleted or replaced the record meanwhile.
  if (got == RecordFile::ReadResult::kEnd ||
      stock::DecodeInt32(current, stock::kNumeroOffset) != numero) {
    line("El producto ha cambiado: no se ha modificado.");
    return Next::kAskAgain;
  }
  prod = current;
  const std::int64_t exist =
      std::int64_t{stock::DecodeInt32(prod, stock::kExistenciasOffset)} + received;
  if (exist > std::numeric_limits<std::int32_t>::max() ||
      exist < std::numeric_limits<std::int32_t>::min()) {
    line("Demasiadas existencias: el producto no se ha modificado.");
    return Next::kAskAgain;
  }
  // Only the stock changes: every other byte of the record stays as read.
  stock::EncodeInt32(&prod, stock::kExistenciasOffset, static_cast<std::int32_t>(exist));
  if (!file.seekRecord(index) || !file.writeNow(prod) || !file.sync()) {
    writeFailed(stock::kCannotSaveData);
    return Next::kCannotGoOn;
  }
  return Next::kAskAgain;
}

Step StockMenu::restock() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kUpdate)) return cannotGoOn();
  return searchEach(
      file, "Introduce numero de producto para modificar existencias (0 para salir): ",
      [&](long index) {
        const int numero = stock::DecodeInt32(prod, stock::kNumeroOffset);
        out << "\nProducto: " << Producto::DecodeFrom(prod).getDescripcion() << '\n';
        // No lock is held while the user answers.
        const auto num = input.number("Introduce cuantos productos hemos recibido: ");
        if (!num) return Next::kInputEnded;
        return addUnits(file, index, numero, *num);
      },
      [this] { line("No hay ningun producto con ese numero."); });
}

Step StockMenu::listFile() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kRead) ||
      !stock::listRecords(out, file, &prod, stock::kCannotReadData))
    return cannotGoOn();
  return pauseAndClear(screen);
}

bool StockMenu::writeCopy(RecordFile& source) {
  RecordFile copy;
  if (copy.create(paths.copia) != RecordFile::OpenResult::kOpened) {
    line(kCannotSaveCopy);
    return false;
  }
  bool written = true;
  RecordFile::ReadResult got = RecordFile::ReadResult::kEnd;
  if (source.isOpen()) {
    const stock::FileLock lock(source, RecordFile::LockKind::kShared);
    if (!lock.held()) got = RecordFile::ReadResult::kError;
    // Whole 40-byte blocks, so the copy keeps every byte of each record.
    while (lock.held() && (got = source.read(&prod)) == RecordFile::ReadResult::kRecord &&
           stock::DecodeInt32(prod, stock::kNumeroOffset) != 0) {
      if (!copy.write(prod)) {
        written = false;
        break;
      }
    }
  }
  if (got == RecordFile::ReadResult::kError) {
    line(stock::kCannotReadData);
    return false;  // the unfinished copy goes; the old one stays
  }
  if (!written || !copy.commit()) {
    writeFailed(kCannotSaveCopy);
    return false;
  }
  return true;
}

Step StockMenu::copyAndLeave() {
  RecordFile source;
  const RecordFile::OpenResult opened = source.open(paths.datos, RecordFile::Access::kRead);
  bool done = false;
  if (opened == RecordFile::OpenResult::kError) {
    // Leave any earlier copy alone rather than replace it with nothing.
    line(kCannotOpenData);
  } else if (writeCopy(source)) {
    RecordFile copy;
    done = copy.open(paths.copia, RecordFile::Access::kRead) == RecordFile::OpenResult::kOpened &&
           stock::listRecords(out, copy, &prod, stock::kCannotReadCopy);
  }
  if (!done) {
    status = 1;  // the closing copy could not be made or shown
    if (!screen.interactive) return Step::kLeave;
  }
  pauseAndClear(screen);
  return Step::kLeave;
}

}  // namespace

int runStockDb(std::istream& in, std::ostream& out, const console::Screen& screen,
               const StockPaths& paths) {
  const int status = StockMenu(in, out, screen, paths).run();
  out.flush();
  return status;
}

}  // namespace stockdb
