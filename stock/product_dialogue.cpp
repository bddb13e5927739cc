#include "stock/product_dialogue.h"

#include <ostream>

namespace stock {

const char kNoFile[] = "No existe el fichero.";
const char kCannotSaveData[] = "No se ha podido guardar el fichero Productos.dat.";
const char kCannotReadData[] = "No se puede leer el fichero Productos.dat.";
const char kDescriptionTooLong[] = "La descripcion no puede tener mas de 29 caracteres.";

void writeProductBlock(std::ostream& out, const Producto& p) {
  out << "El numero de producto: " << p.getNumero()
      << "\nLa descripcion del producto: " << p.getDescripcion()
      << "\nEl numero de existencias: " << p.getExistencias() << "\n\n";
}

EntryResult enterProducts(console::Input& input, std::ostream& out, RecordFile& file,
                          Producto* last) {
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
    *last = Producto(*numpro, desc->c_str(), *exist);
    out << '\n';
    Record rec;
    last->EncodeTo(&rec);
    if (!file.writeNow(rec)) return EntryResult::kWriteFailed;
  }
}

}  // namespace stock
