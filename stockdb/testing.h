#pragma once

#include <string>

namespace stockdb {

// The menu as the stock manager writes it, for the tests.
inline const std::string kMenuText =
    "1 - ALTA DE UN PRODUCTO\n"
    "2 - BAJA DE UN PRODUCTO\n"
    "3 - BUSQUEDA DE UN PRODUCTO\n"
    "4 - MODIFICACION DE LAS EXISTENCIAS DE UN PRODUCTO\n"
    "5 - MOSTRAR TODO EL FICHERO\n"
    "6 - FIN\n";

}  // namespace stockdb
