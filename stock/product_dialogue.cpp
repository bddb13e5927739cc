#include "stock/product_dialogue.h"

#include <charconv>
#include <cstring>
#include <ostream>

namespace stock {

const char kNoFile[] = "No existe el fichero.";

namespace {
// A sentence that ends by naming a file: `text`, the file's name, a full stop.
std::string naming(const char* text, const char* file) { return std::string(text) + file + "."; }
}  // namespace

std::string cannotCreate(const char* file) { return naming("No se puede crear el fichero ", file); }
std::string cannotOpen(const char* file) { return naming("No se puede abrir el fichero ", file); }
std::string cannotRead(const char* file) { return naming("No se puede leer el fichero ", file); }
std::string cannotSave(const char* file) {
  return naming("No se ha podido guardar el fichero ", file);
}
std::string discardedTail(const char* file) {
  return naming("Se ha descartado un registro incompleto al final del fichero ", file);
}
const char kDescriptionTooLong[] =
    "La descripcion no puede tener mas de 29 bytes (una letra con tilde ocupa dos).";

namespace {

// Appends a text or a number to a block being formatted in place.
class BlockFormatter {
 public:
  BlockFormatter& text(const char* s, std::size_t length) {
    std::memcpy(end_, s, length);
    end_ += length;
    return *this;
  }
  template <std::size_t N>
  BlockFormatter& text(const char (&s)[N]) {
    return text(s, N - 1);
  }
  BlockFormatter& number(int value) {
    end_ = std::to_chars(end_, buffer_ + sizeof(buffer_), value).ptr;
    return *this;
  }
  void writeTo(std::ostream& out) const { out.write(buffer_, end_ - buffer_); }

 private:
  // The labels, two numbers of at most 11 characters and a text of at most
  // 29 fit with room to spare.
  char buffer_[160];
  char* end_ = buffer_;
};

}  // namespace

// Formatted in one piece and written at once: listings of a million records
// must not cost a stream operation per field.
void writeProductBlock(std::ostream& out, const Producto& p) {
  const char* desc = p.getDescripcion();
  BlockFormatter()
      .text(kNumeroLabel)
      .number(p.getNumero())
      .text("\n")
      .text(kDescripcionLabel)
      .text(desc, strnlen(desc, Producto::kMaxDescripcion))
      .text("\n")
      .text(kExistenciasLabel)
      .number(p.getExistencias())
      .text("\n\n")
      .writeTo(out);
}

ScanResult listRecords(std::ostream& out, const std::string& path) {
  return scanFile(path, [&out](const Record& rec) {
    writeProductBlock(out, Producto::DecodeFrom(rec));
    return true;
  });
}

EntryResult enterProducts(console::Input& input, std::ostream& out,
                          const std::function<bool(const Record&)>& store) {
  const char kAskNumber[] = "Introduce un numero de producto (0 para finalizar): ";
  for (;;) {
    const auto numpro = input.number(kAskNumber);
    if (!numpro) return EntryResult::kInputEnded;
    if (*numpro == 0) return EntryResult::kFinished;
    const auto desc = input.word(
        "Introduce la descripcion del producto: ", Producto::kMaxDescripcion, kDescriptionTooLong);
    if (!desc) return EntryResult::kInputEnded;
    const auto exist = input.number("Introduce el numero de existencias: ");
    if (!exist) return EntryResult::kInputEnded;
    const Producto prod(*numpro, desc->c_str(), *exist);
    out << '\n';
    Record rec;
    prod.EncodeTo(&rec);
    if (!store(rec)) return EntryResult::kWriteFailed;
  }
}

}  // namespace stock
