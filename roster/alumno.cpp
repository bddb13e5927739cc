#include "roster/alumno.h"

#include <cstdio>

namespace roster {

Alumno::Alumno() : numero(0) { setNombre(" "); }

Alumno::Alumno(int n, const char* nom) : numero(n) { setNombre(nom); }

void Alumno::setNombre(const char* n) {
  // Bounded by the array itself: never writes past it, always terminates.
  std::snprintf(nombre, sizeof(nombre), "%s", n);
}

}  // namespace roster
