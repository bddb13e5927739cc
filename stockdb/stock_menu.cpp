#include "stockdb/stock_menu.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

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

class StockMenu {
 public:
  StockMenu(std::istream& in, std::ostream& out, const console::Screen& screen,
            const StockPaths& paths)
      : input_(in, out), out_(out), screen_(screen), paths_(paths) {
    Producto().EncodeTo(&vacio_);
  }

  // Runs the dialogue; the exit status.
  int run();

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
  // found. `onFound` gets the record found and its index.
  // Ends with the pause and the clearing, unless input ended (then kLeave).
  Step searchEach(RecordFile& file, const char* prompt,
                  const std::function<Next(const Record&, long)>& onFound,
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
    if (screen_.interactive) return pauseAndClear(screen_);
    status_ = 1;
    return Step::kLeave;
  }
  void writeFailed(const std::string& message) {
    line(message);
    status_ = 1;
  }

  void line(const std::string& text) { out_ << text << '\n'; }

  static const console::MenuEntry<StockMenu> kEntries[];

  console::Input input_;
  std::ostream& out_;
  const console::Screen& screen_;
  const StockPaths& paths_;
  Record vacio_;  // the empty product, written over a record to delete it
  Record prod_;   // the record buffer: the record last read
  int status_ = 0;
};

const console::MenuEntry<StockMenu> StockMenu::kEntries[] = {
    {1, "1 - ALTA DE UN PRODUCTO", &StockMenu::addProducts},
    {2, "2 - BAJA DE UN PRODUCTO", &StockMenu::deleteProduct},
    {3, "3 - BUSQUEDA DE UN PRODUCTO", &StockMenu::searchProducts},
    {4, "4 - MODIFICACION DE LAS EXISTENCIAS DE UN PRODUCTO", &StockMenu::restock},
    {5, "5 - MOSTRAR TODO EL FICHERO", &StockMenu::listFile},
    {6, "6 - FIN", &StockMenu::copyAndLeave},
};

int StockMenu::run() {
  console::runMenu(*this, kEntries, input_, out_, screen_, nullptr);
  return status_;
}

bool StockMenu::openData(RecordFile* file, RecordFile::Access access) {
  switch (file->open(paths_.data, access)) {
    case RecordFile::OpenResult::kOpened:
      return true;
    case RecordFile::OpenResult::kNotFound:
      line(stock::kNoFile);
      return false;
    case RecordFile::OpenResult::kError:
      line(stock::cannotOpen(stock::kDataFile));
      return false;
  }
  return false;
}

Step StockMenu::addProducts() {
  RecordFile file;
  if (file.open(paths_.data, RecordFile::Access::kAppend) != RecordFile::OpenResult::kOpened) {
    line(stock::cannotOpen(stock::kDataFile));
    return cannotGoOn();
  }
  bool wrote = false;
  // Each product is one change: appended whole under an exclusive lock.
  const auto append = [&](const Record& rec) {
    const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
    bool discardedTail = false;
    const bool appended = lock.held() && file.append(rec, &discardedTail);
    if (discardedTail) line(stock::discardedTail(stock::kDataFile));
    wrote = wrote || appended;
    return appended;
  };
  const stock::EntryResult entered = stock::enterProducts(input_, out_, append);
  const bool synced = !wrote || file.sync();
  const bool closed = file.close();
  if (entered == stock::EntryResult::kWriteFailed || !synced || !closed) {
    writeFailed(stock::cannotSave(stock::kDataFile));
    return entered == stock::EntryResult::kInputEnded ? Step::kLeave : cannotGoOn();
  }
  // At the end of input every product typed in full is already stored.
  return entered == stock::EntryResult::kInputEnded ? Step::kLeave : pauseAndClear(screen_);
}

Step StockMenu::deleteProduct() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kUpdate)) return cannotGoOn();
  const auto numpro = input_.number("Introduce numero de producto para dar de baja: ");
  if (!numpro) return Step::kLeave;
  {
    // The search and the blanking are one change.
    const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
    const SearchResult found = lock.held() ? findRecord(file, *numpro, 0, &prod_)
                                           : SearchResult{SearchResult::kReadError, 0};
    switch (found.kind) {
      case SearchResult::kFound:
        if (!file.seekRecord(found.index) || !file.writeNow(vacio_) || !file.sync()) {
          writeFailed(stock::cannotSave(stock::kDataFile));
          return cannotGoOn();
        }
        line("Producto borrado.");
        break;
      case SearchResult::kMissing:
        line("No existe ese numero de producto.");
        break;
      case SearchResult::kReadError:
        line(stock::cannotRead(stock::kDataFile));
        return cannotGoOn();
    }
  }
  return pauseAndClear(screen_);
}

Step StockMenu::searchEach(RecordFile& file, const char* prompt,
                           const std::function<Next(const Record&, long)>& onFound,
                           const std::function<void()>& onMissing) {
  long next = 0;
  for (;;) {
    const auto numpro = input_.number(prompt);
    if (!numpro) return Step::kLeave;
    if (*numpro == 0) return pauseAndClear(screen_);
    SearchResult found{SearchResult::kReadError, 0};
    {
      const stock::FileLock lock(file, RecordFile::LockKind::kShared);
      if (lock.held()) found = findRecord(file, *numpro, next, &prod_);
    }
    switch (found.kind) {
      case SearchResult::kReadError:
        line(stock::cannotRead(stock::kDataFile));
        return cannotGoOn();
      case SearchResult::kMissing:
        onMissing();
        break;
      case SearchResult::kFound:
        next = found.index + 1;
        switch (onFound(prod_, found.index)) {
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
      [this](const Record& record, long) {
        const Producto p = Producto::DecodeFrom(record);
        out_ << stock::kDescripcionLabel << p.getDescripcion() << '\n'
             << stock::kExistenciasLabel << p.getExistencias() << '\n';
        pauseAndClear(screen_);
        return Next::kAskAgain;
      },
      [this] {
        line("No existe el producto.");
        pauseAndClear(screen_);
      });
}

StockMenu::Next StockMenu::addUnits(RecordFile& file, long index, int numero, int received) {
  const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
  Record current;
  RecordFile::ReadResult got = RecordFile::ReadResult::kError;
  if (lock.held() && file.seekRecord(index)) got = file.read(&current);
  if (got == RecordFile::ReadResult::kError) {
    line(stock::cannotRead(stock::kDataFile));
    return Next::kCannotGoOn;
  }
  // Another program may have deleted or replaced the record meanwhile.
  if (got == RecordFile::ReadResult::kEnd || stock::RecordNumero(current) != numero) {
    line("El producto ha cambiado: no se ha modificado.");
    return Next::kAskAgain;
  }
  prod_ = current;
  const std::int64_t exist = std::int64_t{stock::RecordExistencias(prod_)} + received;
  if (exist > std::numeric_limits<std::int32_t>::max() ||
      exist < std::numeric_limits<std::int32_t>::min()) {
    line("Demasiadas existencias: el producto no se ha modificado.");
    return Next::kAskAgain;
  }
  // Only the stock changes: every other byte of the record stays as read.
  stock::SetRecordExistencias(&prod_, static_cast<std::int32_t>(exist));
  if (!file.seekRecord(index) || !file.writeNow(prod_) || !file.sync()) {
    writeFailed(stock::cannotSave(stock::kDataFile));
    return Next::kCannotGoOn;
  }
  return Next::kAskAgain;
}

Step StockMenu::restock() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kUpdate)) return cannotGoOn();
  return searchEach(
      file, "Introduce numero de producto para modificar existencias (0 para salir): ",
      [&](const Record& record, long index) {
        out_ << "\nProducto: " << Producto::DecodeFrom(record).getDescripcion() << '\n';
        const int numero = stock::RecordNumero(record);
        // No lock is held while the user answers.
        const auto num = input_.number("Introduce cuantos productos hemos recibido: ");
        if (!num) return Next::kInputEnded;
        return addUnits(file, index, numero, *num);
      },
      [this] { line("No hay ningun producto con ese numero."); });
}

Step StockMenu::listFile() {
  RecordFile file;
  if (!openData(&file, RecordFile::Access::kRead) ||
      !stock::listRecords(out_, file, &prod_, stock::kDataFile))
    return cannotGoOn();
  return pauseAndClear(screen_);
}

bool StockMenu::writeCopy(RecordFile& source) {
  RecordFile copy;
  if (copy.create(paths_.copy) != RecordFile::OpenResult::kOpened) {
    line(stock::cannotSave(stock::kCopyFile));
    return false;
  }
  bool written = true;
  RecordFile::ReadResult got = RecordFile::ReadResult::kEnd;
  if (source.isOpen()) {
    const stock::FileLock lock(source, RecordFile::LockKind::kShared);
    if (!lock.held()) got = RecordFile::ReadResult::kError;
    // Whole 40-byte blocks, so the copy keeps every byte of each record.
    while (lock.held() && (got = source.read(&prod_)) == RecordFile::ReadResult::kRecord &&
           stock::RecordNumero(prod_) != 0) {
      if (!copy.write(prod_)) {
        written = false;
        break;
      }
    }
  }
  if (got == RecordFile::ReadResult::kError) {
    line(stock::cannotRead(stock::kDataFile));
    return false;  // the unfinished copy goes; the old one stays
  }
  if (!written || !copy.commit()) {
    writeFailed(stock::cannotSave(stock::kCopyFile));
    return false;
  }
  return true;
}

Step StockMenu::copyAndLeave() {
  RecordFile source;
  const RecordFile::OpenResult opened = source.open(paths_.data, RecordFile::Access::kRead);
  bool done = false;
  if (opened == RecordFile::OpenResult::kError) {
    // Leave any earlier copy alone rather than replace it with nothing.
    line(stock::cannotOpen(stock::kDataFile));
  } else if (writeCopy(source)) {
    RecordFile copy;
    done = copy.open(paths_.copy, RecordFile::Access::kRead) == RecordFile::OpenResult::kOpened &&
           stock::listRecords(out_, copy, &prod_, stock::kCopyFile);
  }
  if (!done) {
    status_ = 1;  // the closing copy could not be made or shown
    if (!screen_.interactive) return Step::kLeave;
  }
  pauseAndClear(screen_);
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
