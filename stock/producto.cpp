/*
 * Converts a product to and from its 40-byte record, keeping the text NUL-terminated within its 30
 * bytes so that encodeTo() can measure it with strlen.
 */
#include "stock/producto.h"

#include <cstring>

namespace stock {

Producto::Producto() : numero(0), existencias(0) { setDescripcion(" "); }

Producto::Producto(int n, const char* d, int e) : numero(n), existencias(e) { setDescripcion(d); }

void Producto::setDescripcion(const char* d) {
  // Bounded by the array itself: never reads or writes past it, always
  // terminates.
  const std::size_t length = strnlen(d, sizeof(descripcion) - 1);
  std::memcpy(descripcion, d, length);
  descripcion[length] = '\0';
}

void Producto::encodeTo(Record* dst) const {
  // Supplies the text's NUL, the bytes after it and the fill, none of which are written below.
  dst->fill(0);
  encodeInt32(dst, kNumeroOffset, numero);
  std::memcpy(dst->data() + kDescripcionOffset, descripcion, std::strlen(descripcion));
  encodeInt32(dst, kExistenciasOffset, existencias);
}

Producto Producto::decodeFrom(const Record& src) {
  Producto p(0, "", 0);
  p.numero = decodeInt32(src, kNumeroOffset);
  p.existencias = decodeInt32(src, kExistenciasOffset);
  const std::string_view text = recordDescripcion(src);
  // The text is at most 29 bytes, so the NUL lands at index 29 at the furthest.
  std::memcpy(p.descripcion, text.data(), text.size());
  p.descripcion[text.size()] = '\0';
  return p;
}

}  // namespace stock
