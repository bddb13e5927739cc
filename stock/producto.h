#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace stock {

// A product record as stored in the stock files: exactly 40 bytes, integers
// little-endian two's complement, whatever the machine.
//
//   offset  size  field
//   ------  ----  -----------------------------------------------------------
//        0     4  numero       product number; 0 marks an empty (deleted) record
//        4    30  descripcion  text bytes, then a NUL; bytes after the first NUL
//                              are written as zero and ignored when read
//       34     2  (fill)       written as zero, ignored when read
//       36     4  existencias  units in stock
constexpr std::size_t kRecordSize = 40;
using Record = std::array<unsigned char, kRecordSize>;

class Producto {
 public:
  static constexpr std::size_t kMaxDescripcion = 29;

  // The empty product: 0, " ", 0. Written over a record to delete it.
  Producto();
  // A description longer than kMaxDescripcion is cut to that length; the
  // dialogues refuse such text before it gets here.
  Producto(int numero, const char* descripcion, int existencias);

  int getNumero() const { return numero; }
  // The stored text itself, valid while this Producto exists.
  const char* getDescripcion() const { return descripcion; }
  int getExistencias() const { return existencias; }
  void setNumero(int n) { numero = n; }
  void setDescripcion(const char* d);
  void setExistencias(int e) { existencias = e; }

  void encodeTo(Record* dst) const;
  // Takes the text only from within the field: a field without a NUL gives
  // its first kMaxDescripcion bytes.
  static Producto decodeFrom(const Record& src);

 private:
  std::int32_t numero;
  char descripcion[30];
  std::int32_t existencias;
  static_assert(sizeof(descripcion) == kMaxDescripcion + 1, "text field holds text and NUL");
};

// Field offsets of the record, for code that changes one field of a stored
// record and must keep every other byte as it is.
constexpr std::size_t kNumeroOffset = 0;
constexpr std::size_t kDescripcionOffset = 4;
constexpr std::size_t kExistenciasOffset = 36;

// A 32-bit signed integer at `offset`, little-endian, whatever the
// machine's own byte order. Inline: listings decode millions of them.
inline void encodeInt32(Record* dst, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i)
    (*dst)[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

inline std::int32_t decodeInt32(const Record& src, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i)
    bits |= static_cast<std::uint32_t>(src[offset + i]) << (8 * i);
  // Two's complement reinterpretation, well defined for every bit pattern.
  return bits <= 0x7fffffffu ? static_cast<std::int32_t>(bits)
                             : -static_cast<std::int32_t>(~bits) - 1;
}

// One field of a stored record, read or changed where it stands, so that
// every other byte of the record stays exactly as it is.
inline std::int32_t recordNumero(const Record& r) { return decodeInt32(r, kNumeroOffset); }
inline std::int32_t recordExistencias(const Record& r) {
  return decodeInt32(r, kExistenciasOffset);
}
// The description's text as it stands in the record: up to the field's
// first NUL, and never more than kMaxDescripcion bytes (a NUL in the field's
// last byte still leaves that much text). Inline and eight bytes at a time:
// listings measure millions of them.
inline std::string_view recordDescripcion(const Record& r) {
  const auto* text = reinterpret_cast<const char*>(r.data() + kDescripcionOffset);
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::size_t word = 0;
  for (; word + 8 <= Producto::kMaxDescripcion; word += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text + word, sizeof bytes);
    if (((bytes - kOnes) & ~bytes & kHighs) != 0) break;  // a NUL among these eight
  }
  std::size_t size = word;
  while (size < Producto::kMaxDescripcion && text[size] != '\0') ++size;
  return {text, size};
}
inline void setRecordExistencias(Record* r, std::int32_t existencias) {
  encodeInt32(r, kExistenciasOffset, existencias);
}

}  // namespace stock
