#include "intlist/lista.h"

#include <ostream>

namespace intlist {

Lista::~Lista() {
  Nodo* actual = cabeza;
  while (actual != nullptr) {
    Nodo* siguiente = actual->siguiente;
    delete actual;
    actual = siguiente;
  }
}

void Lista::insertarPrincipio(int valor) {
  Nodo* nuevo = new Nodo(valor);
  nuevo->siguiente = cabeza;
  cabeza = nuevo;
}

void Lista::insertarFinal(int valor) {
  Nodo* nuevo = new Nodo(valor);
  if (cabeza == nullptr) {
    cabeza = nuevo;
    return;
  }
  Nodo* ultimo = cabeza;
  while (ultimo->siguiente != nullptr) ultimo = ultimo->siguiente;
  ultimo->siguiente = nuevo;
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
