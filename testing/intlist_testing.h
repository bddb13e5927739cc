#pragma once

#include <string>

namespace intlist_testing {

// The menu as the integer list writes it, and its question for a value, for
// the tests.
inline const std::string kMenuText =
    "1. INSERTAR NODO PRINCIPIO\n"
    "2. INSERTAR NODO FINAL\n"
    "3. BORRAR UN NODO\n"
    "4. BUSCAR UN NODO\n"
    "5. MOSTRAR LA LISTA\n"
    "6. FIN\n";
inline const std::string kAskValue = "Introduce un dato: ";

}  // namespace intlist_testing
