#pragma once

// Helpers for the stock programs' tests.

#include <string>
#include <vector>

#include "stock/producto.h"

namespace stock {

inline std::string bytesOf(const Producto& p) {
  Record r;
  p.EncodeTo(&r);
  return std::string(r.begin(), r.end());
}

inline std::string bytesOf(const std::vector<Producto>& ps) {
  std::string bytes;
  for (const Producto& p : ps) bytes += bytesOf(p);
  return bytes;
}

inline Record recordOf(const Producto& p) {
  Record r;
  p.EncodeTo(&r);
  return r;
}

// Products 1 to n, in order.
inline std::string numbered(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += bytesOf(Producto(i, "p", i));
  return bytes;
}

// The four lines that list one record.
inline std::string block(int numero, const std::string& desc, int existencias) {
  return "El numero de producto: " + std::to_string(numero) +
         "\nLa descripcion del producto: " + desc +
         "\nEl numero de existencias: " + std::to_string(existencias) + "\n\n";
}

}  // namespace stock
