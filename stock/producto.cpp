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

void Producto::EncodeTo(Record* dst) const {
  dst->fill(0);
  EncodeInt32(dst, kNumeroOffset, numero);
  std::memcpy(dst->data() + kDescripcionOffset, descripcion, std::strlen(descripcion));
  EncodeInt32(dst, kExistenciasOffset, existencias);
}

Producto Producto::DecodeFrom(const Record& src) {
  Producto p(0, "", 0);
  p.numero = DecodeInt32(src, kNumeroOffset);
  p.existencias = DecodeInt32(src, kExistenciasOffset);
  const std::string_view text = RecordDescripcion(src);
  std::memcpy(p.descripcion, text.data(), text.size());
  p.descripcion[text.size()] = '\0';
  return p;
}

}  // namespace stock
