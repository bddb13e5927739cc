/*
 * Keeps a chain of heap nodes reached from cabeza, with ultimo as a shortcut to its end. Every
 * insertion and removal has to leave both pointers right, since insertarFinal goes by ultimo alone
 * to tell an empty list.
 */
#include "intlist/lista.h"

#include <ostream>

namespace intlist {

Lista::~Lista() {
  Nodo* actual = cabeza;
  while (actual != nullptr) {
    // Read before the delete, since the link dies with its node.
    Nodo* siguiente = actual->siguiente;
    delete actual;
    actual = siguiente;
  }
}

void Lista::insertarPrincipio(int valor) {
  Nodo* nuevo = new Nodo(valor);
  nuevo->siguiente = cabeza;
  cabeza = nuevo;
  if (ultimo == nullptr) ultimo = nuevo;
}

void Lista::insertarFinal(int valor) {
  Nodo* nuevo = new Nodo(valor);
  if (ultimo == nullptr)
    cabeza = nuevo;
  else
    ultimo->siguiente = nuevo;
  ultimo = nuevo;
}

bool Lista::borrar(int valor) {
  Nodo* ant = nullptr;
  Nodo* actual = cabeza;
  while (actual != nullptr && actual->dato != valor) {
    ant = actual;
    actual = actual->siguiente;
  }
  if (actual == nullptr) return false;
  if (ant == nullptr)
    cabeza = actual->siguiente;
  else
    ant->siguiente = actual->siguiente;
  // When the only node goes, ant is null, so ultimo becomes null along with cabeza.
  if (actual == ultimo) ultimo = ant;
  delete actual;
  return true;
}

bool Lista::buscar(int valor) const {
  for (const Nodo* n = cabeza; n != nullptr; n = n->siguiente)
    if (n->dato == valor) return true;
  return false;
}

void Lista::mostrar(std::ostream& out) const {
  out << "Lista: \n";
  for (const Nodo* n = cabeza; n != nullptr; n = n->siguiente) {
    if (n != cabeza) out << ' ';
    out << n->dato;
  }
  out << '\n';
}

}  // namespace intlist
