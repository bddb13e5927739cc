#include "stockdb/stock_menu.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "console/input.h"
#include "console/menu.h"
#include "stock/record_file.h"
#include "stock_dialogue/product_dialogue.h"
#include "stockdb/record_search.h"

namespace stockdb {

const char kUsage[] =
    "Uso: stockdb [--help | --version | --]\n"
    "\n"
    "Mantiene el fichero de productos Productos.dat de la carpeta actual desde un\n"
    "menú numerado: alta, baja, búsqueda, entrada de existencias y listado. Al\n"
    "salir con la opción 6 escribe Productos2.dat, una copia de los productos\n"
    "anteriores al primer registro borrado, y la muestra.\n"
    "\n"
    "Escribe el número de la opción y pulsa Intro; las descripciones son una sola\n"
    "palabra de hasta 29 bytes (una letra con tilde ocupa dos). Tras cada\n"
    "operación, pulsa una tecla para continuar. Con las respuestas por una\n"
    "tubería, el programa termina con estado 1 en cuanto una operación no puede\n"
    "seguir.\n";
namespace {

using console::pauseAndClear;
using console::Step;
using stock::Producto;
using stock::Record;
using stock::RecordFile;
using Access = RecordFile::Access;

// The menu's file work follows one rule: the data file is opened for one
// change or one search and closed again before the next question, so that
// no file stays open, and no lock is held, while the user answers or while
// the output waits for its reader. Where an operation goes on over several
// questions, it remembers the place in the file (a record's index), not the
// open file.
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

  // How one change to the data file went.
  enum class Change {
    kDone,
    kMissing,     // no such product
    kChanged,     // the record is no longer the product the user chose
    kTooMany,     // the stock would not fit
    kNoFile,      // the data file is gone
    kCannotOpen,  // the data file cannot be opened
    kReadFailed,
    kWriteFailed,
  };
  static Change openFailed(RecordFile::OpenResult result) {
    return result == RecordFile::OpenResult::kNotFound ? Change::kNoFile : Change::kCannotOpen;
  }
  // What to do after a record was found.
  enum class Next { kAskAgain, kCannotGoOn, kInputEnded };
  // Asks for product numbers until 0 and looks for each one over the whole
  // file (opened as `access`, under a shared lock, for that search alone),
  // starting after the record the previous search found. `onFound` gets the
  // record found and its index. Ends with the pause and the clearing, unless
  // input ended (then kLeave).
  Step searchEach(Access access, const char* prompt,
                  const std::function<Next(const Record&, long)>& onFound,
                  const std::function<void()>& onMissing);
  // One change to the data file: opened as `access`, locked exclusively
  // while `work` runs on it, and closed again, what was written flushed,
  // before the outcome is returned.
  Change change(Access access, const std::function<Change(RecordFile&)>& work);
  // Writes `rec` over record `index` and makes it durable.
  static Change rewrite(RecordFile& file, long index, const Record& rec);
  // Blanks the first record numbered `numero`: one change.
  Change blank(int numero);
  // Adds `received` units to the stock of record `index`, which the user
  // chose as product `numero`: one change, on the record as it is now.
  Change addUnits(long index, int numero, int received);
  // Makes the records appended by option 1 durable.
  bool syncData();
  // Opens the data file, telling the user when it cannot be opened.
  bool openData(RecordFile* file, Access access);
  // Whether the data file can be opened as `access` needs (and, for
  // kAppend, creates it): opened and closed again at once. Checked before an
  // operation's first question; the user is told when it cannot.
  bool dataAvailable(Access access);
  // Tells the user how a change went, unless it was done; false when the
  // operation cannot go on.
  bool report(Change change);
  // Lists the file at `path`, telling the user, naming the file as `name`,
  // when it cannot; `missing` is what a missing file is told as. False then.
  bool list(const std::string& path, const char* name, const std::string& missing);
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

bool StockMenu::openData(RecordFile* file, Access access) {
  const RecordFile::OpenResult opened = file->open(paths_.data, access);
  if (opened == RecordFile::OpenResult::kOpened) return true;
  report(openFailed(opened));
  return false;
}

bool StockMenu::dataAvailable(Access access) {
  RecordFile file;
  return openData(&file, access) && file.close();
}

bool StockMenu::report(Change change) {
  switch (change) {
    case Change::kDone:
    case Change::kMissing:
      return true;
    case Change::kChanged:
      line("El producto ha cambiado: no se ha modificado.");
      return true;
    case Change::kTooMany:
      line("Demasiadas existencias: el producto no se ha modificado.");
      return true;
    case Change::kNoFile:
      line(stock::kNoFile);
      return false;
    case Change::kCannotOpen:
      line(stock::cannotOpen(stock::kDataFile));
      return false;
    case Change::kReadFailed:
      line(stock::cannotRead(stock::kDataFile));
      return false;
    case Change::kWriteFailed:
      writeFailed(stock::cannotSave(stock::kDataFile));
      return false;
  }
  return false;
}

StockMenu::Change StockMenu::change(Access access, const std::function<Change(RecordFile&)>& work) {
  RecordFile file;
  const RecordFile::OpenResult opened = file.open(paths_.data, access);
  if (opened != RecordFile::OpenResult::kOpened) return openFailed(opened);
  Change result = Change::kReadFailed;
  {
    const stock::FileLock lock(file, RecordFile::LockKind::kExclusive);
    if (lock.held()) result = work(file);
  }
  if (!file.close() && result == Change::kDone) result = Change::kWriteFailed;
  return result;
}

StockMenu::Change StockMenu::rewrite(RecordFile& file, long index, const Record& rec) {
  return file.seekRecord(index) && file.writeNow(rec) && file.sync() ? Change::kDone
                                                                     : Change::kWriteFailed;
}

bool StockMenu::syncData() {
  RecordFile file;
  return file.open(paths_.data, Access::kUpdate) == RecordFile::OpenResult::kOpened &&
         file.sync() && file.close();
}

Step StockMenu::addProducts() {
  if (!dataAvailable(Access::kAppend)) return cannotGoOn();
  bool wrote = false;
  const auto store = [&](const Record& rec) {
    bool discardedTail = false;
    // Each product is one change; whatever stops it, it is not stored.
    const bool stored =
        change(Access::kAppend, [&](RecordFile& file) {
          return file.append(rec, &discardedTail) ? Change::kDone : Change::kWriteFailed;
        }) == Change::kDone;
    if (discardedTail) line(stock::discardedTail(stock::kDataFile));
    wrote = wrote || stored;
    return stored;
  };
  const stock::EntryResult entered = stock::enterProducts(input_, out_, store);
  if (entered == stock::EntryResult::kWriteFailed || (wrote && !syncData())) {
    writeFailed(stock::cannotSave(stock::kDataFile));
    return entered == stock::EntryResult::kInputEnded ? Step::kLeave : cannotGoOn();
  }
  // At the end of input every product typed in full is already stored.
  return entered == stock::EntryResult::kInputEnded ? Step::kLeave : pauseAndClear(screen_);
}

StockMenu::Change StockMenu::blank(int numero) {
  // The search and the blanking are one change.
  return change(Access::kUpdate, [&](RecordFile& file) {
    Record rec;
    const SearchResult found = findRecord(file, numero, 0, &rec);
    switch (found.kind) {
      case SearchResult::kFound:
        return rewrite(file, found.index, vacio_);
      case SearchResult::kMissing:
        return Change::kMissing;
      case SearchResult::kReadError:
        break;
    }
    return Change::kReadFailed;
  });
}

Step StockMenu::deleteProduct() {
  if (!dataAvailable(Access::kUpdate)) return cannotGoOn();
  const auto numpro = input_.number("Introduce numero de producto para dar de baja: ");
  if (!numpro) return Step::kLeave;
  const Change change = blank(*numpro);
  if (change == Change::kDone) line("Producto borrado.");
  if (change == Change::kMissing) line("No existe ese numero de producto.");
  if (!report(change)) return cannotGoOn();
  return pauseAndClear(screen_);
}

Step StockMenu::searchEach(Access access, const char* prompt,
                           const std::function<Next(const Record&, long)>& onFound,
                           const std::function<void()>& onMissing) {
  if (!dataAvailable(access)) return cannotGoOn();
  long next = 0;
  for (;;) {
    const auto numpro = input_.number(prompt);
    if (!numpro) return Step::kLeave;
    if (*numpro == 0) return pauseAndClear(screen_);
    SearchResult found{SearchResult::kReadError, 0};
    Record rec;
    {
      RecordFile file;
      if (!openData(&file, access)) return cannotGoOn();
      const stock::FileLock lock(file, RecordFile::LockKind::kShared);
      if (lock.held()) found = findRecord(file, *numpro, next, &rec);
    }  // closed before anything is shown
    switch (found.kind) {
      case SearchResult::kReadError:
        line(stock::cannotRead(stock::kDataFile));
        return cannotGoOn();
      case SearchResult::kMissing:
        onMissing();
        break;
      case SearchResult::kFound:
        next = found.index + 1;
        switch (onFound(rec, found.index)) {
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
  return searchEach(
      Access::kRead, "Introduce numero de producto para buscar(0 para salir): ",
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

StockMenu::Change StockMenu::addUnits(long index, int numero, int received) {
  return change(Access::kUpdate, [&](RecordFile& file) {
    Record rec;
    RecordFile::ReadResult got = RecordFile::ReadResult::kError;
    if (file.seekRecord(index)) got = file.read(&rec);
    if (got == RecordFile::ReadResult::kError) return Change::kReadFailed;
    // Another program may have deleted or replaced the record meanwhile.
    if (got == RecordFile::ReadResult::kEnd || stock::RecordNumero(rec) != numero)
      return Change::kChanged;
    const std::int64_t exist = std::int64_t{stock::RecordExistencias(rec)} + received;
    if (exist > std::numeric_limits<std::int32_t>::max() ||
        exist < std::numeric_limits<std::int32_t>::min())
      return Change::kTooMany;
    // Only the stock changes: every other byte of the record stays as read.
    stock::SetRecordExistencias(&rec, static_cast<std::int32_t>(exist));
    return rewrite(file, index, rec);
  });
}

Step StockMenu::restock() {
  return searchEach(
      Access::kUpdate, "Introduce numero de producto para modificar existencias (0 para salir): ",
      [&](const Record& record, long index) {
        out_ << "\nProducto: " << stock::RecordDescripcion(record) << '\n';
        const int numero = stock::RecordNumero(record);
        // The file is closed while the user answers.
        const auto num = input_.number("Introduce cuantos productos hemos recibido: ");
        if (!num) return Next::kInputEnded;
        return report(addUnits(index, numero, *num)) ? Next::kAskAgain : Next::kCannotGoOn;
      },
      [this] { line("No hay ningun producto con ese numero."); });
}

bool StockMenu::list(const std::string& path, const char* name, const std::string& missing) {
  switch (stock::listRecords(out_, path)) {
    case stock::ScanResult::kDone:
      return true;
    case stock::ScanResult::kNotFound:
      line(missing);
      break;
    case stock::ScanResult::kOpenError:
      line(stock::cannotOpen(name));
      break;
    case stock::ScanResult::kReadError:
      line(stock::cannotRead(name));
      break;
  }
  return false;
}

Step StockMenu::listFile() {
  return list(paths_.data, stock::kDataFile, stock::kNoFile) ? pauseAndClear(screen_)
                                                             : cannotGoOn();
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
    // Read under the lock straight into the new file, which never waits on
    // a user; the copy is listed only after the lock is gone.
    const stock::FileLock lock(source, RecordFile::LockKind::kShared);
    if (!lock.held()) got = RecordFile::ReadResult::kError;
    Record rec;
    // Whole 40-byte blocks, so the copy keeps every byte of each record.
    while (lock.held() && (got = source.read(&rec)) == RecordFile::ReadResult::kRecord &&
           stock::RecordNumero(rec) != 0) {
      if (!copy.write(rec)) {
        written = false;
        break;
      }
    }
  }
  source.close();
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
  const RecordFile::OpenResult opened = source.open(paths_.data, Access::kRead);
  bool done = false;
  if (opened == RecordFile::OpenResult::kError) {
    // Leave any earlier copy alone rather than replace it with nothing.
    line(stock::cannotOpen(stock::kDataFile));
  } else if (writeCopy(source)) {
    done = list(paths_.copy, stock::kCopyFile, stock::cannotOpen(stock::kCopyFile));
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
