/*
 * Tests the list against a std::map driven with the same steps, then checks lookups, positions and
 * printed text on small lists. In the comparison each insert or delete must return what the map
 * reports, and the whole contents are compared after every step, so a wrong link shows at the step
 * that made it. Each test, and each sequence of the comparison, starts from an empty list.
 */
#include "roster/lista_alumnos.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace roster {
namespace {

// One step of a sequence: insert (number, name) or delete a number.
struct Op {
  char kind;  // 'i' insert, 'd' delete
  int numero;
  const char* nombre;
};

// Copies the chain into number and name pairs in link order, without sorting, so that a misplaced
// node makes the comparison fail.
std::vector<std::pair<int, std::string>> contents(const ListaAlumnos& l) {
  std::vector<std::pair<int, std::string>> v;
  for (const NodoAlumno* n = l.primero(); n != nullptr; n = n->getSiguiente())
    v.emplace_back(n->getAlumno().getNumero(), n->getAlumno().getNombre());
  return v;
}

// The list must behave like an ordered map that keeps the first name given
// to each number.
TEST(ListaAlumnos, MatchesOrderedMapReference) {
  // Among these are refused duplicates, negative numbers, deletes from an empty list, and removal
  // of the head, a middle node and the last one. The lowest int is written as -2147483647 - 1
  // because 2147483648 does not fit in an int, so negating it would give a wider type.
  const std::vector<std::vector<Op>> sequences = {
      {{'i', 5, "e"}, {'i', 3, "c"}, {'i', 9, "i"}, {'i', 7, "g"}},
      {{'i', 5, "a"}, {'i', 3, "b"}, {'i', 9, "c"}, {'i', 3, "X"}, {'i', 5, "Y"}, {'i', 9, "Z"}},
      {{'i', 2, "a"}, {'i', -4, "b"}, {'i', 0, "c"}, {'i', -2147483647 - 1, "d"}},
      {{'d', 1, ""}, {'i', 1, "a"}, {'d', 1, ""}, {'d', 1, ""}, {'i', 1, "b"}},
      {{'i', 1, "a"}, {'i', 2, "b"}, {'i', 3, "c"}, {'d', 1, ""}, {'d', 3, ""}, {'d', 7, ""}},
      {{'i', 1, "a"}, {'i', 2, "b"}, {'i', 3, "c"}, {'d', 2, ""}, {'i', 2, "z"}},
      {{'i', 0, "a"}, {'i', -3, "b"}, {'d', 0, ""}, {'d', -3, ""}, {'i', 4, "c"}},
  };
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    SCOPED_TRACE("sequence " + std::to_string(s));
    ListaAlumnos lista;
    std::map<int, std::string> reference;
    for (const Op& op : sequences[s]) {
      if (op.kind == 'i') {
        // emplace leaves an existing entry alone, so in the second sequence the insert of 3 with
        // "X" gives false and both sides keep "b".
        const bool inserted = reference.emplace(op.numero, op.nombre).second;
        EXPECT_EQ(lista.insertar(Alumno(op.numero, op.nombre)), inserted);
      } else {
        const bool erased = reference.erase(op.numero) == 1;
        EXPECT_EQ(lista.borrar(op.numero), erased);
      }
      const std::vector<std::pair<int, std::string>> expected(reference.begin(), reference.end());
      ASSERT_EQ(contents(lista), expected);
    }
    for (const auto& [numero, nombre] : reference) {
      ASSERT_NE(lista.buscar(numero), nullptr);
      EXPECT_EQ(lista.buscar(numero)->getAlumno().getNombre(), nombre);
    }
  }
}

TEST(ListaAlumnos, BuscarFindsAnyNumberWhereverItStands) {
  ListaAlumnos lista;
  EXPECT_EQ(lista.buscar(0), nullptr);
  for (int n : {0, 1, 2, -5, 8}) lista.insertar(Alumno(n, "x"));
  for (int n : {0, 1, 2, -5, 8}) EXPECT_NE(lista.buscar(n), nullptr) << n;
  for (int n : {3, -1, 9}) EXPECT_EQ(lista.buscar(n), nullptr) << n;
}

TEST(ListaAlumnos, BuscarPosicionCountsFromOne) {
  ListaAlumnos lista;
  EXPECT_EQ(lista.buscarPosicion(1), nullptr);
  lista.insertar(Alumno(7, "siete"));
  lista.insertar(Alumno(5, "cinco"));
  // 5 was inserted after 7 yet stands first: places follow the record number, not the order of
  // arrival.
  const struct {
    int lugar;
    const char* nombre;  // null: no student there
  } cases[] = {{-1, nullptr}, {0, nullptr}, {1, "cinco"}, {2, "siete"}, {3, nullptr}};
  for (const auto& c : cases) {
    const NodoAlumno* n = lista.buscarPosicion(c.lugar);
    if (c.nombre == nullptr) {
      EXPECT_EQ(n, nullptr) << c.lugar;
    } else {
      ASSERT_NE(n, nullptr) << c.lugar;
      EXPECT_STREQ(n->getAlumno().getNombre(), c.nombre);
    }
  }
}

TEST(ListaAlumnos, MostrarNumbersFromOneWithoutGaps) {
  ListaAlumnos lista;
  std::ostringstream empty;
  lista.mostrar(empty);
  EXPECT_EQ(empty.str(), "");

  // Stored as 10, 20, 30; once 10 is gone, 20 must print as Alumno 1.
  for (int n : {30, 10, 20}) lista.insertar(Alumno(n, ("n" + std::to_string(n)).c_str()));
  lista.borrar(10);
  std::ostringstream out;
  lista.mostrar(out);
  EXPECT_EQ(out.str(),
            "Alumno 1: \nNombre: n20\nNumero de expediente: 20\n\n"
            "Alumno 2: \nNombre: n30\nNumero de expediente: 30\n\n");
}

}  // namespace
}  // namespace roster
