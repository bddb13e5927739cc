#include "stock_dialogue/product_dialogue.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace stock_dialogue {

using stock::kDescripcionOffset;
using stock::kRecordSize;
using stock::Producto;
using stock::Record;
using stock::recordDescripcion;
using stock::recordExistencias;
using stock::recordNumero;
namespace fs = safe_save;

namespace {
// A sentence that ends by naming a file: `text`, the file's name, a full stop.
std::string naming(const char* text, const char* file) { return std::string(text) + file + "."; }
}  // namespace

std::string cannotCreate(const char* file) { return naming(messages::kCannotCreate, file); }
std::string cannotOpen(const char* file) { return naming(messages::kCannotOpen, file); }
std::string cannotRead(const char* file) { return naming(messages::kCannotRead, file); }
std::string cannotSave(const char* file) { return naming(messages::kCannotSave, file); }
std::string failureMessage(const fs::Status& why, const char* file) {
  switch (why.stage()) {
    case fs::Status::Stage::kOpening:
      return cannotOpen(file);
    case fs::Status::Stage::kWriting:
      return cannotSave(file);
    case fs::Status::Stage::kMakingDurable:
      return std::string("Se ha sustituido el fichero ") + file + ", " + messages::kNotYetOnDisk;
    case fs::Status::Stage::kReading:
    case fs::Status::Stage::kUnnamed:
      break;
  }
  return cannotRead(file);
}
std::string storedNotConfirmed(const char* file) {
  return std::string("Se han guardado los productos en el fichero ") + file + ", " +
         messages::kStoredNotYetOnDisk;
}
std::string discardedTail(const char* file) { return naming(messages::kDiscardedTail, file); }

namespace {
// The length of the printable UTF-8 character at `at` in `text`, or 0 when
// what is there is a control character (C0, DEL, C1) or not UTF-8.
std::size_t printableAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (size == 0 || lead > 0xF4 || at + size > text.size()) return 0;
  std::uint32_t code = lead & (0xFF >> (size + 1));
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code >= 0x80 && code <= 0x9F ? 0 : size;  // C1 controls (CSI among them)
}

// `byte` as $'...' writes it.
std::string escaped(unsigned char byte) {
  switch (byte) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default: {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7)), '\0'};
      return octal;
    }
  }
}
}  // namespace

std::string shownName(const std::string& name) {
  std::size_t plain = 0;
  for (std::size_t size; plain < name.size() && (size = printableAt(name, plain)) != 0;)
    plain += size;
  if (plain == name.size()) return name;
  std::string shown;
  bool quoting = false, escaping = false;  // inside '...', inside $'...'
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t size = printableAt(name, at);
    if (size == 0) {
      if (quoting) shown += '\'';
      if (!escaping) shown += "$'";
      quoting = false;
      escaping = true;
      shown += escaped(static_cast<unsigned char>(name[at++]));
      continue;
    }
    if (escaping) shown += '\'';
    if (!quoting) shown += '\'';
    escaping = false;
    quoting = true;
    if (name[at] == '\'') {
      shown += "'\\''";
    } else {
      shown.append(name, at, size);
    }
    at += size;
  }
  if (quoting || escaping) shown += '\'';
  return shown;
}

namespace {
// `text` with its first letter, when it is an ASCII one, in upper case or
// in lower case: the programs' texts begin with one.
std::string withFirstLetter(std::string text, bool upper) {
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text[0]);
    text[0] = static_cast<char>(upper ? std::toupper(first) : std::tolower(first));
  }
  return text;
}
}  // namespace

std::string asSentence(const std::string& clause) { return withFirstLetter(clause, true) + "."; }

void explainFailure(std::ostream& err, const char* program, const std::string& file,
                    fs::Status why) {
  err << program << ": " << shownName(why.file().empty() ? file : why.file()) << ": ";
  // A save refused for its folder's rules names the rule before the reason.
  const char* rule = nullptr;
  switch (why.folderRule()) {
    case fs::Status::Folder::kNone:
      break;
    case fs::Status::Folder::kCannotCreate:
      rule = messages::kCannotCreateHere;
      break;
    case fs::Status::Folder::kCannotReplace:
      rule = messages::kCannotReplaceShared;
      break;
    case fs::Status::Folder::kCannotChange:
      rule = messages::kCannotChangeShared;
      break;
  }
  if (rule == nullptr)
    err << fs::describe(why);
  else
    // A reason inside a sentence, in brackets, starts lower case.
    err << rule << " (" << withFirstLetter(fs::describe(why), false) << "); "
        << shownName(fs::baseName(file)) << " no se ha modificado";
  err << '\n' << std::flush;
}

namespace {
// The words of the wait notice for `file`.
std::string waitingFor(const std::string& file) {
  return std::string(messages::kWaiting) + " " + shownName(file) + "…\n" + kLeaveUntouched;
}
}  // namespace

WaitNotices::WaitNotices(std::ostream& out, std::ostream& err, const char* program) {
  fs::setWaitNotice([&out, &err, program](const std::string& path) {
    out << std::flush;
    err << program << ": " << waitingFor(path) << '\n' << std::flush;
  });
}

WaitNotices::~WaitNotices() { fs::setWaitNotice(nullptr); }

void reportFailure(std::ostream& out, std::ostream& err, const char* program,
                   const std::string& message, const std::string& file, fs::Status why) {
  out << message << '\n' << std::flush;
  if (why.ok())
    // No reason from the system: the message itself, so that standard error
    // always says why a run failed.
    err << program << ": " << shownName(file) << ": " << message << '\n' << std::flush;
  else
    explainFailure(err, program, file, why);
}

const console::Input::WordRule kDescriptionRule =
    console::Input::wordRule("La descripcion", Producto::kMaxDescripcion);

namespace {

// The listing is tuned by measure: bench/stock_bench.sh times a
// million-record listing against cat and reports the peak memory, and
// ListRecords.FormatsEveryNumberAndDescriptionExactly keeps its bytes. It
// is formatted into a buffer of this size and written a buffer at a time: a
// million records must not cost a stream operation each, and every write to
// a file costs the system a fixed price besides its bytes; a larger buffer
// saves little more, and raises the peak memory of the programs that list.
constexpr std::size_t kListingBuffer = 1 << 17;

template <std::size_t N>
inline char* put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// The most bytes a number takes: a minus sign and ten digits.
constexpr std::size_t kMaxNumber = 11;

// How many decimal digits `magnitude` has.
inline int digitCount(std::uint32_t magnitude) {
  int digits = 1;
  for (std::uint32_t bound = 10; digits < 10 && magnitude >= bound; bound *= 10) ++digits;
  return digits;
}

// In decimal, a minus sign before a negative number. The length is counted
// first and the digits are then written straight to their places, two at a
// time from the last: building them elsewhere byte by byte and moving them
// in one wide copy stalls the processor on every number.
inline char* put(char* at, std::int32_t number) {
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
      "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
      "888990919293949596979899";
  auto magnitude = static_cast<std::uint32_t>(number);
  if (number < 0) {
    magnitude = 0u - magnitude;
    *at++ = '-';
  }
  char* const end = at + digitCount(magnitude);
  char* p = end;
  while (magnitude >= 100) {
    const std::uint32_t pair = (magnitude % 100) * 2;
    magnitude /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (magnitude >= 10) {
    *--p = kPairs[magnitude * 2 + 1];
    *--p = kPairs[magnitude * 2];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  return end;
}

// The description field is copied whole, in one fixed-size move, and the
// end then set after its text: cheaper than a move of the text's own length.
constexpr std::size_t kDescripcionCopy = 32;
static_assert(kDescripcionOffset + kDescripcionCopy <= kRecordSize, "the copy stays in the record");
static_assert(kDescripcionCopy > Producto::kMaxDescripcion, "room for the longest text");

// The most room that formatting one product block takes: the three labels,
// two numbers and the description field with their fixed-size copies, and
// four line ends.
constexpr std::size_t kMaxBlock = sizeof kNumeroLabel + sizeof kDescripcionLabel +
                                  sizeof kExistenciasLabel + 2 * kMaxNumber + kDescripcionCopy + 4;
// listRecords starts a block only where kMaxBlock bytes are left: whatever a
// label becomes, the buffer must hold many blocks.
static_assert(kMaxBlock * 64 <= kListingBuffer, "the listing buffer holds the longest blocks");

// Formats the four lines that show one record (number, description, stock
// and an empty line) at `at`, which has room for kMaxBlock bytes; returns
// the end of what was formatted. The fields are read where they stand in
// the record, as Producto::decodeFrom reads them.
char* formatProductBlock(char* at, const Record& rec) {
  const std::string_view desc = recordDescripcion(rec);
  at = put(at, kNumeroLabel);
  at = put(at, recordNumero(rec));
  *at++ = '\n';
  at = put(at, kDescripcionLabel);
  std::memcpy(at, rec.data() + kDescripcionOffset, kDescripcionCopy);
  at += desc.size();
  *at++ = '\n';
  at = put(at, kExistenciasLabel);
  at = put(at, recordExistencias(rec));
  *at++ = '\n';
  *at++ = '\n';
  return at;
}

}  // namespace

stock::Status listRecords(std::ostream& out, const std::string& path) {
  std::vector<char> text(kListingBuffer);
  char* const begin = text.data();
  char* const last = begin + text.size() - kMaxBlock;  // the last place a block may start
  char* end = begin;
  const stock::Status scanned =
      stock::scanBlocks(path, [&](const Record* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
          if (end > last) {
            out.write(begin, end - begin);
            end = begin;
          }
          end = formatProductBlock(end, records[i]);
        }
        return true;
      });
  out.write(begin, end - begin);
  return scanned;
}

EntryResult enterProducts(console::Input& input, std::ostream& out,
                          const std::function<bool(const Record&)>& store) {
  for (;;) {
    const auto numpro = input.number(kAskNumero);
    if (!numpro) return EntryResult::kInputEnded;
    if (*numpro == 0) return EntryResult::kFinished;
    const auto desc = input.word(kAskDescripcion, kDescriptionRule);
    if (!desc) return EntryResult::kInputEnded;
    const auto exist = input.number(kAskExistencias);
    if (!exist) return EntryResult::kInputEnded;
    const Producto prod(*numpro, desc->c_str(), *exist);
    out << '\n';
    Record rec;
    prod.encodeTo(&rec);
    if (!store(rec)) return EntryResult::kWriteFailed;
  }
}

}  // namespace stock_dialogue
