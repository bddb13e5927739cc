#include "stockdb/stock_menu.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "console/input.h"
#include "console/menu.h"
#include "messages/messages.h"
#include "stock/stock_file.h"
#include "stock_dialogue/product_dialogue.h"

namespace stockdb {

namespace {
const char kAbout[] =
    "Uso: stockdb [OPCIÓN]\n"
    "\n"
    "Mantiene el fichero de productos Productos.dat de la carpeta actual desde un\n"
    "menú numerado: alta, baja, búsqueda, entrada de existencias y listado. Al\n"
    "salir con la opción 6 escribe en Productos2.dat los productos anteriores al\n"
    "primer producto borrado, y los muestra.\n"
    "\n"
    "Escribe el número de la opción y pulsa Intro; las descripciones son una sola\n"
    "palabra de hasta 29 bytes (una letra con tilde, una eñe o una ü ocupa dos;\n"
    "el símbolo del euro, tres). Tras cada operación, pulsa una tecla para\n"
    "continuar. Con un guion de respuestas, el programa termina con estado 1 en\n"
    "cuanto una operación no puede seguir.\n"
    "\n"
    "El menú:\n";

const char kAskDelete[] = "Introduce numero de producto para dar de baja: ";
const char kAskSearch[] = "Introduce numero de producto para buscar(0 para salir): ";
const char kAskRestock[] =
    "Introduce numero de producto para modificar existencias (0 para salir): ";
const char kAskReceived[] = "Introduce cuantos productos hemos recibido: ";
}  // namespace

const char kExitStatus[] =
    "  0  todo ha ido bien\n"
    "  1  un fichero no se pudo leer, escribir o sustituir, no se pudo escribir\n"
    "     la salida estándar, o un guion de respuestas pedía una operación que\n"
    "     no pudo seguir o tenía alguna respuesta rechazada\n"
    "  2  un argumento no reconocido, o una entrada en UTF-16\n";
namespace {

using console::pauseAndClear;
using console::Step;
using stock::Found;
using stock::Outcome;
using stock::Producto;
using stock::Record;
using stock::Status;
using stock::StockFile;
using Purpose = StockFile::Purpose;

// The folder of the file at `path`, whole, as the user would go to it:
// for a bare name, the current folder; "la carpeta actual" if the system
// cannot say which it is.
std::string folderOf(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path whole = std::filesystem::absolute(path, failed);
  if (failed) return "la carpeta actual";
  return whole.parent_path().u8string();
}

// The menu: the words of each step and what comes next. Its file work is
// StockFile's, which opens the data file for one change or one search and
// closes it again before the next question, so that no file stays open, and
// no lock is held, while the user answers or while the output waits for its
// reader. Where an operation goes on over several questions, the menu
// remembers the place in the file (a record's index), not the open file.
class StockMenu {
 public:
  StockMenu(std::istream& in, std::ostream& out, std::ostream& err, const console::Screen& screen,
            const StockPaths& paths)
      : input_(in, out, screen.refusedAnswer),
        out_(out),
        err_(err),
        screen_(screen),
        data_(paths.data),
        copyPath_(paths.copy) {}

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
  // file (opened as `access` for that search alone), starting after the
  // record the previous search found. `onFound` gets what was found. Ends with the pause and the
  // clearing, unless input ended (then kLeave).
  Step searchEach(Purpose access, const char* prompt,
                  const std::function<Next(const stock::Found&)>& onFound,
                  const std::function<void()>& onMissing);
  // Whether the data file can be opened as `access` needs (and, for
  // kAppend, creates it). Checked before an operation's first question; the
  // user is told when it cannot.
  bool dataAvailable(Purpose access);
  // Tells the user that there is no data file: "No existe el fichero." as
  // always, and on `err_` the folder it was looked for in, and what to do.
  void noDataFile();
  // Tells the user how an operation went, unless it was done or found
  // nothing; false when it failed and cannot go on.
  bool report(const Status& status, Outcome outcome = Outcome::kDone);
  bool report(const stock::Changed& changed) { return report(changed.status, changed.outcome); }
  // Lists the closing copy, telling the user when it cannot; false then.
  bool listCopy();
  // Writes the closing copy; false when it could not be made, the user
  // having been told.
  bool writeCopy();

  // An operation could not go on as asked, and the user has been told. At a
  // terminal the user goes on with the menu; a script's later answers were
  // meant for questions that will not come, so the program ends instead.
  Step cannotGoOn() {
    if (screen_.interactive) return pauseAndClear(screen_);
    status_ = 1;
    return Step::kLeave;
  }
  // A message about the file at `path`, and the system's reason, `why`, on
  // standard error.
  void failure(const std::string& message, const std::string& path, safe_save::Status why) {
    stock_dialogue::reportFailure(out_, err_, kProgram, message, path, why);
  }
  void writeFailed(const std::string& message, const std::string& path, safe_save::Status why) {
    failure(message, path, why);
    status_ = 1;
  }

  void line(const std::string& text) { out_ << text << '\n'; }

 public:
  // Each option and the step that carries it out: the menu's one table.
  struct Row {
    MenuOption option;
    Step (StockMenu::*handler)();
  };
  static const std::vector<Row>& rows();

 private:
  console::Input input_;
  std::ostream& out_;
  std::ostream& err_;
  const console::Screen& screen_;
  const StockFile data_;
  const std::string copyPath_;  // where the closing copy goes
  int status_ = 0;
};

const std::vector<StockMenu::Row>& StockMenu::rows() {
  using stock_dialogue::kAskDescripcion;
  using stock_dialogue::kAskExistencias;
  using stock_dialogue::kAskNumero;
  static const std::vector<Row> kRows = {
      {{1,
        "1 - ALTA DE UN PRODUCTO",
        DataUse::kAppends,
        nullptr,
        {kAskNumero, kAskDescripcion, kAskExistencias},
        "7 siete 7\n0\n"},
       &StockMenu::addProducts},
      {{2, "2 - BAJA DE UN PRODUCTO", DataUse::kEdits, "a deletion", {kAskDelete}, "2\n"},
       &StockMenu::deleteProduct},
      {{3, "3 - BUSQUEDA DE UN PRODUCTO", DataUse::kReads, nullptr, {kAskSearch}, "2\n0\n"},
       &StockMenu::searchProducts},
      {{4,
        "4 - MODIFICACION DE LAS EXISTENCIAS DE UN PRODUCTO",
        DataUse::kEdits,
        "a restock",
        {kAskRestock, kAskReceived},
        "2\n5\n0\n"},
       &StockMenu::restock},
      {{5, "5 - MOSTRAR TODO EL FICHERO", DataUse::kReads, nullptr, {}, ""}, &StockMenu::listFile},
      {{6, "6 - FIN", DataUse::kCopies, nullptr, {}, ""}, &StockMenu::copyAndLeave},
  };
  return kRows;
}

int StockMenu::run() {
  static const std::vector<console::MenuEntry<StockMenu>> kEntries = [] {
    std::vector<console::MenuEntry<StockMenu>> entries;
    for (const Row& row : rows())
      entries.push_back({row.option.number, row.option.line, row.handler});
    return entries;
  }();
  console::runMenu(*this, kEntries, input_, out_, screen_, nullptr);
  return status_;
}

bool StockMenu::dataAvailable(Purpose access) { return report(data_.check(access)); }

void StockMenu::noDataFile() {
  out_ << stock_dialogue::kNoFile << '\n' << std::flush;
  err_ << kProgram << ": " << messages::kNoDataIn << ' ' << stock_dialogue::kDataFile << " en "
       << stock_dialogue::shownName(folderOf(data_.path())) << "; " << messages::kNoDataWhatToDo
       << '\n'
       << std::flush;
}

bool StockMenu::report(const Status& status, Outcome outcome) {
  if (!status.ok()) {
    if (stock::noSuchFile(status) && status.file().empty())
      noDataFile();
    else
      failure(stock_dialogue::failureMessage(status, stock_dialogue::kDataFile), data_.path(),
              status);
    // A failure to write ends the run with status 1, even at a terminal.
    if (status.stage() == Status::Stage::kWriting) status_ = 1;
    return false;
  }
  switch (outcome) {
    case Outcome::kDone:
    case Outcome::kNoProduct:
      break;
    case Outcome::kChanged:
      line(messages::kChangedMeanwhile);
      break;
    case Outcome::kTooMany:
      line(messages::kTooMany);
      break;
  }
  return true;
}

Step StockMenu::addProducts() {
  if (!dataAvailable(Purpose::kAppend)) return cannotGoOn();
  StockFile::Unsynced unsynced;
  Status failed;
  // Every product stored is durable before the user is asked again or told
  // the option is over; products a script sent together share one sync.
  const auto makeDurable = [&] {
    failed = data_.sync(&unsynced);
    return failed.ok();
  };
  const auto store = [&](const Record& rec) {
    // Each product is one change; whatever stops it, it is not stored.
    bool discardedTail = false;
    failed = data_.append(rec, &discardedTail, &unsynced);
    if (discardedTail) line(stock_dialogue::discardedTail(stock_dialogue::kDataFile));
    if (failed.ok()) input_.beforeWaiting(makeDurable);
    return failed.ok();
  };
  stock_dialogue::EntryResult entered = stock_dialogue::enterProducts(input_, out_, store);
  input_.beforeWaiting(nullptr);
  if (failed.ok()) makeDurable();
  if (!failed.ok()) {
    // Products made durable as far as the folder allows: what is true.
    const std::string message = failed.stage() == Status::Stage::kMakingDurable
                                    ? stock_dialogue::storedNotConfirmed(stock_dialogue::kDataFile)
                                    : stock_dialogue::cannotSave(stock_dialogue::kDataFile);
    writeFailed(message, data_.path(), failed);
    // A sync that failed before a wait stopped the read, not the input.
    if (entered == stock_dialogue::EntryResult::kInputEnded && !input_.ended())
      entered = stock_dialogue::EntryResult::kWriteFailed;
    return entered == stock_dialogue::EntryResult::kInputEnded ? Step::kLeave : cannotGoOn();
  }
  // At the end of input every product typed in full is already stored.
  return entered == stock_dialogue::EntryResult::kInputEnded ? Step::kLeave
                                                             : pauseAndClear(screen_);
}

Step StockMenu::deleteProduct() {
  if (!dataAvailable(Purpose::kUpdate)) return cannotGoOn();
  const auto numpro = input_.number(kAskDelete);
  if (!numpro) return Step::kLeave;
  const stock::Changed deleted = data_.edit(*numpro, stock::blank);
  if (!report(deleted)) return cannotGoOn();
  line(deleted.outcome == Outcome::kDone ? "Producto borrado."
                                         : "No existe ese numero de producto.");
  return pauseAndClear(screen_);
}

Step StockMenu::searchEach(Purpose access, const char* prompt,
                           const std::function<Next(const stock::Found&)>& onFound,
                           const std::function<void()>& onMissing) {
  if (!dataAvailable(access)) return cannotGoOn();
  long next = 0;
  for (;;) {
    const auto numpro = input_.number(prompt);
    if (!numpro) return Step::kLeave;
    if (*numpro == 0) return pauseAndClear(screen_);
    std::optional<Found> found;
    const Status searched = data_.find(access, *numpro, next, &found);
    if (!report(searched)) return cannotGoOn();
    if (!found) {
      onMissing();
      continue;
    }
    next = found->index + 1;
    switch (onFound(*found)) {
      case Next::kAskAgain:
        break;
      case Next::kCannotGoOn:
        return cannotGoOn();
      case Next::kInputEnded:
        return Step::kLeave;
    }
  }
}

Step StockMenu::searchProducts() {
  return searchEach(
      Purpose::kRead, kAskSearch,
      [this](const stock::Found& found) {
        const Producto p = Producto::decodeFrom(found.record);
        out_ << stock_dialogue::kDescripcionLabel << p.getDescripcion() << '\n'
             << stock_dialogue::kExistenciasLabel << p.getExistencias() << '\n';
        pauseAndClear(screen_);
        return Next::kAskAgain;
      },
      [this] {
        line("No existe el producto.");
        pauseAndClear(screen_);
      });
}

Step StockMenu::restock() {
  return searchEach(
      Purpose::kUpdate, kAskRestock,
      [&](const stock::Found& found) {
        out_ << "\nProducto: " << stock::recordDescripcion(found.record) << '\n';
        // The file is closed while the user answers.
        const auto num = input_.number(kAskReceived);
        if (!num) return Next::kInputEnded;
        return report(data_.edit(found, stock::addingUnits(*num))) ? Next::kAskAgain
                                                                   : Next::kCannotGoOn;
      },
      [this] { line("No hay ningun producto con ese numero."); });
}

bool StockMenu::listCopy() {
  const Status listed = stock_dialogue::listRecords(out_, copyPath_);
  if (listed.ok()) return true;
  failure(stock::noSuchFile(listed)
              ? stock_dialogue::cannotOpen(stock_dialogue::kCopyFile)
              : stock_dialogue::failureMessage(listed, stock_dialogue::kCopyFile),
          copyPath_, listed);
  return false;
}

Step StockMenu::listFile() {
  return report(stock_dialogue::listRecords(out_, data_.path())) ? pauseAndClear(screen_)
                                                                 : cannotGoOn();
}

bool StockMenu::writeCopy() {
  const Status copied = data_.copyTo(copyPath_);
  if (copied.ok()) return true;
  const Status::Stage stage = copied.stage();
  if (stage == Status::Stage::kWriting || stage == Status::Stage::kMakingDurable)
    writeFailed(stock_dialogue::failureMessage(copied, stock_dialogue::kCopyFile), copyPath_,
                copied);
  else  // the data file's failure: any earlier copy is left alone
    failure(stock_dialogue::failureMessage(copied, stock_dialogue::kDataFile), data_.path(),
            copied);
  return false;
}

Step StockMenu::copyAndLeave() {
  // The copy is listed only once the data file is closed again.
  const bool done = writeCopy() && listCopy();
  if (!done) {
    status_ = 1;  // the closing copy could not be made or shown
    if (!screen_.interactive) return Step::kLeave;
  }
  pauseAndClear(screen_);
  return Step::kLeave;
}

}  // namespace

const std::vector<MenuOption>& menuOptions() {
  static const std::vector<MenuOption> kOptions = [] {
    std::vector<MenuOption> options;
    for (const StockMenu::Row& row : StockMenu::rows()) options.push_back(row.option);
    return options;
  }();
  return kOptions;
}

std::string menuText() {
  std::string text;
  for (const MenuOption& option : menuOptions()) text += std::string(option.line) + '\n';
  return text;
}

int unknownOption() {
  int last = 0;
  for (const MenuOption& option : menuOptions()) last = std::max(last, option.number);
  return last + 1;
}

const char* usage() {
  static const std::string kUsage = [] {
    std::string text = kAbout;
    for (const MenuOption& option : menuOptions()) text += "  " + std::string(option.line) + '\n';
    return text;
  }();
  return kUsage.c_str();
}

int runStockDb(std::istream& in, std::ostream& out, std::ostream& err,
               const console::Screen& screen, const StockPaths& paths) {
  const stock_dialogue::WaitNotices notices(out, err, kProgram);
  const int status = StockMenu(in, out, err, screen, paths).run();
  out.flush();
  return status;
}

}  // namespace stockdb
