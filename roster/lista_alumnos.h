#pragma once

#include <iosfwd>

#include "roster/alumno.h"

namespace roster {

// The students, as a singly linked chain sorted by strictly ascending record
// number (signed comparison), each number at most once. The list owns every
// node; none of its operations prints except mostrar.
class ListaAlumnos {
 public:
  ListaAlumnos() = default;
  ~ListaAlumnos();
  ListaAlumnos(const ListaAlumnos&) = delete;
  ListaAlumnos& operator=(const ListaAlumnos&) = delete;

  // Links a copy of the student at its place in the order. False, and the
  // list unchanged, when a student with that number is already present.
  bool insertar(Alumno a);
  // The node of the student with that record number, or null.
  const NodoAlumno* buscar(int numero) const;
  // The node at that place of the list counting from 1, or null when the
  // place is below 1 or past the last student.
  const NodoAlumno* buscarPosicion(int lugar) const;
  // Unlinks and destroys the student with that record number; false when
  // there is none.
  bool borrar(int numero);
  // Writes every student, numbered from 1, four lines each.
  void mostrar(std::ostream& out) const;

  const NodoAlumno* primero() const { return cabeza; }

 private:
  NodoAlumno* cabeza = nullptr;
};

}  // namespace roster
