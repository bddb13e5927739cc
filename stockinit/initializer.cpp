#include "stockinit/initializer.h"

#include <ostream>

#include "console/input.h"
#include "messages/messages.h"
#include "stock/record_file.h"
#include "stock_dialogue/product_dialogue.h"

namespace stockinit {

const char kUsage[] =
    "Uso: stockinit [OPCIÓN]\n"
    "\n"
    "Borra los productos que haya en el fichero Productos.dat de la carpeta\n"
    "actual: lo crea de nuevo con los productos que escribas. Los que había se\n"
    "guardan en Productos.dat.bak, de donde puedes recuperarlos.\n"
    "\n"
    "Después muestra el fichero entero y los productos sin existencias que haya\n"
    "al principio, hasta el primero que tenga existencias. El fichero anterior\n"
    "solo se sustituye cuando el nuevo está completo, y nunca si nadie puede\n"
    "escribir en él.\n"
    "\n"
    "Escribe para cada producto su número, su descripción (una palabra de hasta\n"
    "29 bytes; una letra con tilde, una eñe o una ü ocupa dos, y el símbolo del\n"
    "euro, tres) y sus existencias; escribe 0 como número para terminar. Tras la\n"
    "lista de productos y tras el listado del fichero, pulsa una tecla para\n"
    "continuar. Si la entrada se acaba antes del 0, el fichero no se modifica y\n"
    "el programa termina con estado 1.\n";
const char kExitStatus[] =
    "  0  todo ha ido bien\n"
    "  1  el fichero no se pudo crear, escribir, sustituir o leer, la entrada se\n"
    "     acabó antes del 0, no se pudo escribir la salida estándar, o un guion\n"
    "     de respuestas tenía alguna respuesta rechazada\n"
    "  2  un argumento no reconocido, o una entrada en UTF-16\n";
namespace {

using stock::NewRecordFile;
using stock::Producto;
using stock::Record;

// Where the dialogue writes: its text, and the system's reasons for what
// failed.
struct Output {
  std::ostream& out;
  std::ostream& err;
  // A message about the file at `path`, and then why it failed on `err`.
  void failure(const std::string& message, const std::string& path, safe_save::Status why) {
    stock_dialogue::reportFailure(out, err, kProgram, message, path, why);
  }
};

// Input phase. The products go to a new file that replaces the old one only
// once the list has been closed by its 0 and everything is on the disk: an
// interrupted or failed run, or input that ends before the 0, leaves the old
// file as it was. Nobody sees the new file before it is renamed, so its
// records are gathered and written in blocks of 64 KiB (a failure is then
// met at the block's write, or at the commit). False when the file could
// not be created or written, or input ended early (the user has been told),
// or when the dialogue's output was lost.
bool createFile(console::Input& input, Output& output, const std::string& path) {
  std::ostream& out = output.out;
  NewRecordFile file;
  // The products there now are kept in Productos.dat.bak.
  stock::Status status = file.create(path, stock::Backup::kKeep);
  if (!status.ok()) {
    output.failure(stock_dialogue::cannotCreate(stock_dialogue::kDataFile), path, status);
    return false;
  }
  const stock_dialogue::EntryResult entered =
      stock_dialogue::enterProducts(input, out, [&](const Record& rec) {
        status = file.write(rec);
        return status.ok();
      });
  if (!out) return false;  // nobody saw the questions: replace nothing
  if (entered == stock_dialogue::EntryResult::kInputEnded) {
    file.abandon();  // the old file stays
    // The same words on both streams, as a sentence and as a tool's line.
    const std::string ended = std::string(messages::kEndedBeforeZero) + "; " +
                              stock_dialogue::kDataFile + " no se ha modificado";
    out << stock_dialogue::asSentence(ended) << '\n' << std::flush;
    output.err << kProgram << ": " << ended << '\n' << std::flush;
    return false;
  }
  if (entered != stock_dialogue::EntryResult::kWriteFailed) status = file.commit();
  if (!status.ok()) {
    output.failure(stock_dialogue::failureMessage(status, stock_dialogue::kDataFile), path, status);
    return false;
  }
  return true;
}

// Every record. False when the file could not be read; the user has been
// told.
bool listAll(Output& output, const std::string& path) {
  const stock::Status listed = stock_dialogue::listRecords(output.out, path);
  if (listed.ok()) return true;
  if (stock::noSuchFile(listed)) {
    // No line end after it: the report's own words, as they have always been.
    output.out << stock_dialogue::kNoFile << std::flush;
    stock_dialogue::explainFailure(output.err, kProgram, path, listed);
    return false;
  }
  output.failure(stock_dialogue::failureMessage(listed, stock_dialogue::kDataFile), path, listed);
  return false;
}

// The run of records without stock at the head of the file. False when the
// file could not be read; the user has been told.
bool listLeadingWithoutStock(Output& output, const std::string& path) {
  std::ostream& out = output.out;
  const stock::Status scanned = stock::scanFile(path, [&out](const Record& rec) {
    if (stock::recordExistencias(rec) != 0) return false;
    out << stock_dialogue::kNumeroLabel << stock::recordNumero(rec) << '\n'
        << stock_dialogue::kDescripcionLabel << stock::recordDescripcion(rec) << '\n';
    return true;
  });
  if (scanned.ok()) return true;
  // The file was there for the first report: gone now, it cannot be read.
  output.failure(stock::noSuchFile(scanned)
                     ? stock_dialogue::cannotRead(stock_dialogue::kDataFile)
                     : stock_dialogue::failureMessage(scanned, stock_dialogue::kDataFile),
                 path, scanned);
  return false;
}

// How many products (records that are not deleted ones) the file at `path`
// holds: 0 when it holds none or cannot be read.
long productsIn(const std::string& path) {
  long products = 0;
  stock::scanBlocks(path, [&products](const Record* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (stock::recordNumero(records[i]) != 0) ++products;
    return true;
  });
  return products;
}

// At a terminal, before the first question: the products the file holds now
// are about to be replaced, and where they will be kept. A user who started
// the program by mistake can still leave without touching anything.
// Through a symbolic link, the backup is beside the file the link leads to.
void warnOfReplacement(std::ostream& err, const std::string& path) {
  const long products = productsIn(path);
  if (products == 0) return;
  std::string target;
  const std::string backup = safe_save::followLinks(path, &target).ok() && target != path
                                 ? NewRecordFile::backupOf(target)
                                 : NewRecordFile::backupOf(stock_dialogue::kDataFile);
  // Lines within 80 columns, unless the backup's path is long.
  const bool one = products == 1;
  err << kProgram << ": " << stock_dialogue::kDataFile << " tiene " << products
      << (one ? " producto, que al terminar quedará en\n"
              : " productos, que al terminar quedarán en\n")
      << stock_dialogue::shownName(backup) << (one ? " y será sustituido" : " y serán sustituidos")
      << ' ' << messages::kWillBeReplaced << '\n'
      << stock_dialogue::kLeaveUntouched << "\n"
      << std::flush;
}

}  // namespace

int runInitializer(std::istream& in, std::ostream& out, std::ostream& err,
                   const console::Screen& screen, const std::string& path) {
  const stock_dialogue::WaitNotices notices(out, err, kProgram);
  console::Input input(in, out, screen.refusedAnswer);
  Output output{out, err};
  if (screen.interactive) warnOfReplacement(err, path);
  if (!createFile(input, output, path)) {
    out.flush();
    return 1;
  }
  screen.pause();
  screen.clear();

  // A report that fails ends a scripted run at once, with status 1; at a
  // terminal the user has read the message and the run goes on, to end with
  // status 1.
  bool listed = listAll(output, path);
  if (!listed && !screen.interactive) {
    out.flush();
    return 1;
  }
  screen.pause();
  screen.clear();

  listed = listLeadingWithoutStock(output, path) && listed;
  out.flush();
  return listed ? 0 : 1;
}

}  // namespace stockinit
