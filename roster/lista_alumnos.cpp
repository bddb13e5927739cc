/*
 * Keeps students in ascending number order by inserting each one at its sorted place. insertar and
 * borrar walk with two pointers, the current node and the one before it, so that they can relink
 * around the spot; a null predecessor means the head itself must change. buscar, buscarPosicion
 * and mostrar only read the chain.
 */
#include "roster/lista_alumnos.h"

#include <ostream>

namespace roster {

ListaAlumnos::~ListaAlumnos() {
  NodoAlumno* actual = cabeza;
  while (actual != nullptr) {
    // Read before the delete, since the node's link goes with it.
    NodoAlumno* siguiente = actual->getSiguiente();
    delete actual;
    actual = siguiente;
  }
}

bool ListaAlumnos::insertar(Alumno a) {
  const int numero = a.getNumero();
  NodoAlumno* ant = nullptr;
  NodoAlumno* actual = cabeza;
  while (actual != nullptr && actual->getAlumno().getNumero() < numero) {
    ant = actual;
    actual = actual->getSiguiente();
  }
  // The walk stopped at the first number not below the new one, so a duplicate can only be here: 5
  // into 3, 5, 9 stops at 5 and is refused before anything is allocated.
  if (actual != nullptr && actual->getAlumno().getNumero() == numero) return false;

  NodoAlumno* nuevo = new NodoAlumno(a);
  nuevo->setSiguiente(actual);
  if (ant == nullptr)
    cabeza = nuevo;
  else
    ant->setSiguiente(nuevo);
  return true;
}

const NodoAlumno* ListaAlumnos::buscar(int numero) const {
  for (const NodoAlumno* n = cabeza; n != nullptr; n = n->getSiguiente())
    if (n->getAlumno().getNumero() == numero) return n;
  return nullptr;
}

const NodoAlumno* ListaAlumnos::buscarPosicion(int lugar) const {
  if (lugar < 1) return nullptr;
  const NodoAlumno* n = cabeza;
  // Place 2 takes one step; a place past the end stops at null.
  for (int i = 1; n != nullptr && i < lugar; ++i) n = n->getSiguiente();
  return n;
}

bool ListaAlumnos::borrar(int numero) {
  NodoAlumno* ant = nullptr;
  NodoAlumno* actual = cabeza;
  while (actual != nullptr && actual->getAlumno().getNumero() != numero) {
    ant = actual;
    actual = actual->getSiguiente();
  }
  if (actual == nullptr) return false;
  if (ant == nullptr)
    cabeza = actual->getSiguiente();
  else
    ant->setSiguiente(actual->getSiguiente());
  delete actual;
  return true;
}

void ListaAlumnos::mostrar(std::ostream& out) const {
  int contador = 1;
  for (const NodoAlumno* n = cabeza; n != nullptr; n = n->getSiguiente(), ++contador) {
    const Alumno al = n->getAlumno();
    out << "Alumno " << contador << ": \n"
        << "Nombre: " << al.getNombre() << '\n'
        << "Numero de expediente: " << al.getNumero() << "\n\n";
  }
}

}  // namespace roster
