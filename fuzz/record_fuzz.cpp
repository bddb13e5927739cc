// Any 40 bytes decode to a product whose text stays within its field, and a
// product encodes to bytes that decode to the same product.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "stock/producto.h"

using stock::Producto;
using stock::Record;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < stock::kRecordSize) return 0;
  Record in;
  std::memcpy(in.data(), data, in.size());
  const Producto p = Producto::decodeFrom(in);
  const std::size_t length = std::strlen(p.getDescripcion());
  FUZZ_CHECK(length <= Producto::kMaxDescripcion);
  FUZZ_CHECK(std::memcmp(p.getDescripcion(), in.data() + stock::kDescripcionOffset, length) == 0);
  FUZZ_CHECK(p.getNumero() == stock::decodeInt32(in, stock::kNumeroOffset));
  FUZZ_CHECK(p.getExistencias() == stock::decodeInt32(in, stock::kExistenciasOffset));

  Record out;
  p.encodeTo(&out);
  FUZZ_CHECK(std::memcmp(out.data(), in.data(), 4) == 0);
  FUZZ_CHECK(std::memcmp(out.data() + 36, in.data() + 36, 4) == 0);
  const Producto again = Producto::decodeFrom(out);
  FUZZ_CHECK(again.getNumero() == p.getNumero() && again.getExistencias() == p.getExistencias());
  FUZZ_CHECK(std::strcmp(again.getDescripcion(), p.getDescripcion()) == 0);
  Record twice;
  again.encodeTo(&twice);
  FUZZ_CHECK(twice == out);

  // Text of any length given to a product is cut to fit its field.
  const std::string text(reinterpret_cast<const char*>(data) + 40, size - 40);
  const Producto built(1, text.c_str(), 2);
  FUZZ_CHECK(std::strlen(built.getDescripcion()) <= Producto::kMaxDescripcion);
  return 0;
}
