#pragma once

namespace roster {

// A student: record number and a one-word name of at most 19 characters.
class Alumno {
 public:
  static constexpr int kMaxNombre = 19;

  Alumno();  // numero 0, nombre " "
  // A name longer than kMaxNombre is cut to that length; the menu refuses
  // such names before they get here.
  Alumno(int numero, const char* nombre);

  int getNumero() const { return numero; }
  // The stored text itself, valid while this Alumno exists.
  const char* getNombre() const { return nombre; }
  void setNumero(int n) { numero = n; }
  void setNombre(const char* n);

 private:
  int numero;
  char nombre[20];
  static_assert(sizeof(nombre) == kMaxNombre + 1, "name field holds the longest name and its NUL");
};

// One cell of the ordered student list: its own copy of a student and the
// next cell, which it does not own (the list owns and destroys all cells).
class NodoAlumno {
 public:
  NodoAlumno() = default;
  explicit NodoAlumno(Alumno a) : alumno(a) {}

  Alumno getAlumno() const { return alumno; }
  NodoAlumno* getSiguiente() const { return siguiente; }
  void setAlumno(Alumno a) { alumno = a; }
  void setSiguiente(NodoAlumno* s) { siguiente = s; }

 private:
  Alumno alumno;
  NodoAlumno* siguiente = nullptr;
};

}  // namespace roster
