#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "console/input.h"
#include "messages/messages.h"
#include "stock/producto.h"
#include "stock/record_file.h"

namespace stock_dialogue {

// Words and dialogue steps shared by the two stock programs.

// The stock files, in the current directory: the data file and the copy of
// its records up to the first deleted one that stockdb writes on leaving.
inline constexpr char kDataFile[] = "Productos.dat";
inline constexpr char kCopyFile[] = "Productos2.dat";

// The labels that show a record's fields.
inline constexpr char kNumeroLabel[] = "El numero de producto: ";
inline constexpr char kDescripcionLabel[] = "La descripcion del producto: ";
inline constexpr char kExistenciasLabel[] = "El numero de existencias: ";

using messages::kNoFile;
// What a description may be: one word of at most 29 bytes, no NUL byte.
extern const console::Input::WordRule kDescriptionRule;

// What went wrong with a stock file, naming it (kDataFile or kCopyFile).
std::string cannotCreate(const char* file);
std::string cannotOpen(const char* file);
std::string cannotRead(const char* file);
std::string cannotSave(const char* file);
// What the user is told when work on `file` failed, by the stage it had
// reached: that it cannot be opened (kOpening), read (kReading, and a
// failure no stage names) or saved (kWriting), or that it was replaced but
// may not be on the disk yet (kMakingDurable). The same words for both
// programs.
std::string failureMessage(const safe_save::Status& why, const char* file);
// Products were stored in `file`, whose new name could not be confirmed on
// the disk (its folder's sync failed).
std::string storedNotConfirmed(const char* file);
// `clause` ("la entrada ha terminado…") as a sentence of its own: with a
// capital letter and a full stop.
std::string asSentence(const std::string& clause);
// A partial record at the end of the file was cut off before appending.
std::string discardedTail(const char* file);

// A file's name as messages show it: as it is when it is printable text
// (UTF-8 with no control character); otherwise quoted as GNU ls quotes it
// for a shell, 'carpeta'$'\n''nueva', each control character and each byte
// that is not UTF-8 written as $'\n', $'\t', $'\r' or $'\ooo': no name
// can move the cursor, retitle the window or clear the screen, and what is
// shown can be typed back.
std::string shownName(const std::string& name);

// Tells the user that a file could not be used: `message` as a line on
// `out`, then, as command-line tools do, why on `err`: the line
// "<program>: <file>: <reason>", `out` flushed first so that at a terminal
// it comes after the message it explains; the file is the one `why` names,
// if it names one. A save refused for its folder's rules (Status::inFolder)
// names the folder, the rule and that the file was not changed. With no
// reason from the system, the message itself is the line on `err`: a
// failure is never only on `out`.
void reportFailure(std::ostream& out, std::ostream& err, const char* program,
                   const std::string& message, const std::string& file, safe_save::Status why);
// reportFailure()'s line on `err` alone, for the failure `why` (not a
// success) of `file`.
void explainFailure(std::ostream& err, const char* program, const std::string& file,
                    safe_save::Status why);

// How to leave at a terminal with nothing touched: a line of its own.
using messages::kLeaveUntouched;

// While it lives, a lock of a stock file waited for about a second
// (fs::setWaitNotice()) is told on `err`, `out` flushed first, in two
// lines: "<program>: esperando a que otro programa deje libre <file>…" and
// kLeaveUntouched. The user learns why nothing happens, and how to stop.
class WaitNotices {
 public:
  WaitNotices(std::ostream& out, std::ostream& err, const char* program);
  ~WaitNotices();
  WaitNotices(const WaitNotices&) = delete;
  WaitNotices& operator=(const WaitNotices&) = delete;
};

// Writes the block of every record (four lines: number, description, stock
// and an empty line) of the file at `path`, reading a block of records at a
// time (scanBlocks): no lock is held, and the file is not open, while the
// output waits for its reader. Prints nothing else: the caller
// words what went wrong (stock::scanBlocks()).
stock::Status listRecords(std::ostream& out, const std::string& path);

enum class EntryResult { kFinished, kInputEnded, kWriteFailed };

// The questions enterProducts() asks of each product, in order.
inline constexpr char kAskNumero[] = "Introduce un numero de producto (0 para finalizar): ";
inline constexpr char kAskDescripcion[] = "Introduce la descripcion del producto: ";
inline constexpr char kAskExistencias[] = "Introduce el numero de existencias: ";

// Asks for products until the number 0 and hands each one, whole, to `store`
// as soon as its stock has been typed. A product typed only in part is never
// stored. Stops at once when `store` answers false (it could not be written).
EntryResult enterProducts(console::Input& input, std::ostream& out,
                          const std::function<bool(const stock::Record&)>& store);

}  // namespace stock_dialogue
