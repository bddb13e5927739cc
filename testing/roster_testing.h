#pragma once

#include <string>

namespace roster_testing {

// The menu as the roster writes it, for the tests.
inline const std::string kMenuText =
    "1. INSERTAR UN ALUMNO\n"
    "2. BUSCAR UN ALUMNO\n"
    "3. BORRAR UN ALUMNO\n"
    "4. MOSTRAR UN ALUMNO DADO SU NUMERO EN LA LISTA\n"
    "5. MOSTRAR LA LISTA\n"
    "6. FIN\n";

}  // namespace roster_testing
