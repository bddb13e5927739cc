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

void EncodeInt32(Record* dst, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i)
    (*dst)[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::int32_t DecodeInt32(const Record& src, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i)
    bits |= static_cast<std::uint32_t>(src[offset + i]) << (8 * i);
  // Two's complement reinterpretation, well defined for every bit pattern.
  return bits <= 0x7fffffffu ? static_cast<std::int32_t>(bits)
                             : -static_cast<std::int32_t>(~bits) - 1;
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
  const unsigned char* text = src.data() + kDescripcionOffset;
  const void* nul = std::memchr(text, 0, sizeof(p.descripcion));
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - text)
                     : kMaxDescripcion;
  std::memcpy(p.descripcion, text, length);
  p.descripcion[length] = '\0';
  return p;
}

}  // namespace stock
