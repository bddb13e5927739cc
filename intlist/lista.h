#pragma once

#include <iosfwd>

namespace intlist {

// One element of the list. Destroying a node releases that node alone.
struct Nodo {
  explicit Nodo(int valor) : dato(valor) {}
  int dato;
  Nodo* siguiente = nullptr;
};

// A singly linked list of integers that owns its nodes. It knows its first
// and its last node, so that inserting at either end takes the same short
// time however long the list; it keeps no count.
class Lista {
 public:
  Lista() = default;
  ~Lista();
  Lista(const Lista&) = delete;
  Lista& operator=(const Lista&) = delete;

  void insertarPrincipio(int valor);
  void insertarFinal(int valor);
  // Removes the first node, counting from the head, that holds the value.
  bool borrar(int valor);
  bool buscar(int valor) const;
  // "Lista: " on a line of its own, then the values separated by one blank.
  void mostrar(std::ostream& out) const;

  const Nodo* primero() const { return cabeza; }

 private:
  Nodo* cabeza = nullptr;
  Nodo* ultimo = nullptr;  // the last node; null exactly when cabeza is
};

}  // namespace intlist
