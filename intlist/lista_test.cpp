/*
 * Runs scripts of operations on a Lista and a std::list side by side and compares contents,
 * borrar's result and buscar's answers after every step. A second test fixes the exact text of
 * mostrar.
 */
#include "intlist/lista.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace intlist {
namespace {

// Walks the links from the head, so a node that was not linked in shows as a missing value.
std::vector<int> values(const Lista& l) {
  std::vector<int> v;
  for (const Nodo* n = l.primero(); n != nullptr; n = n->siguiente) v.push_back(n->dato);
  return v;
}

struct Op {
  char kind;  // 'f' front, 'e' end, 'd' delete
  int value;
};

// Checked against std::list: front and end inserts, deleting the first
// match, the last node, the only node, an absent value, inserting after
// emptying.
TEST(Lista, MatchesStdListReference) {
  // The third sequence deletes 9, the last node, so 10 must be linked after 8. The fourth empties
  // the list, deletes 6 once more in vain, then inserts 1 at the end, which works only if ultimo
  // was reset. The lowest int is written as a subtraction because 2147483648 does not fit an int.
  const std::vector<std::vector<Op>> sequences = {
      {{'f', 1}, {'f', 2}, {'e', 3}},
      {{'e', 4}, {'e', 5}, {'d', 4}},
      {{'e', 7}, {'e', 8}, {'e', 9}, {'d', 9}, {'e', 10}},
      {{'f', 6}, {'d', 6}, {'d', 6}, {'e', 1}, {'f', 0}},
      {{'e', 2}, {'e', 3}, {'e', 2}, {'e', 2}, {'d', 2}, {'d', 2}},
      {{'d', 5}, {'e', -3}, {'d', 5}, {'f', -2147483647 - 1}, {'e', 2147483647}},
  };
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    SCOPED_TRACE("sequence " + std::to_string(s));
    Lista lista;
    std::list<int> reference;
    for (const Op& op : sequences[s]) {
      switch (op.kind) {
        case 'f':
          lista.insertarPrincipio(op.value);
          reference.push_front(op.value);
          break;
        case 'e':
          lista.insertarFinal(op.value);
          reference.push_back(op.value);
          break;
        default: {
          const auto it = std::find(reference.begin(), reference.end(), op.value);
          const bool present = it != reference.end();
          if (present) reference.erase(it);
          EXPECT_EQ(lista.borrar(op.value), present);
        }
      }
      // Stops at the first difference, as later steps would only repeat it.
      ASSERT_EQ(values(lista), std::vector<int>(reference.begin(), reference.end()));
      // Flipping the lowest bit gives a neighbour without overflow, even at 2147483647: 4 also
      // probes 5.
      for (int probe : {op.value, op.value ^ 1})
        EXPECT_EQ(lista.buscar(probe),
                  std::find(reference.begin(), reference.end(), probe) != reference.end());
    }
  }
}

TEST(Lista, MostrarSeparatesValuesByOneBlank) {
  // The empty list still ends its line of values, hence two line ends.
  const struct {
    std::vector<int> values;
    const char* listing;
  } cases[] = {{{}, "Lista: \n\n"},
               {{1, 23}, "Lista: \n1 23\n"},
               {{5, -3}, "Lista: \n5 -3\n"},
               {{2, 1, 3}, "Lista: \n2 1 3\n"}};
  for (const auto& c : cases) {
    Lista lista;
    for (int v : c.values) lista.insertarFinal(v);
    std::ostringstream out;
    lista.mostrar(out);
    EXPECT_EQ(out.str(), c.listing);
  }
}

}  // namespace
}  // namespace intlist
