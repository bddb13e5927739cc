// The two built stock programs working on one file, as a user would run
// them one after the other in the same directory.
#include <gtest/gtest.h>

#include <string>

#include "console/testing.h"
#include "stockdb/testing.h"

namespace {

const std::string kMenu = stockdb::kMenuText;
TEST(StockProcess, StockdbMaintainsTheFileStockinitMade) {
  console::TempDir dir;
  const auto init =
      console::runProcess(STOCKINIT_BINARY, "1 uno 0\n2 dos 5\n3 tres 7\n0\n", dir.path());
  ASSERT_EQ(init.exitStatus, 0);
  ASSERT_EQ(console::readFile(dir.file("Productos.dat")).size(), 120u);

  const auto db = console::runProcess(STOCKDB_BINARY, "4\n1\n4\n0\n2\n2\n3\n1\n0\n6\n", dir.path());
  ASSERT_FALSE(db.timedOut);
  EXPECT_EQ(db.exitStatus, 0);
  EXPECT_EQ(db.errors, "");
  EXPECT_EQ(db.output,
            kMenu +
                "Introduce numero de producto para modificar existencias (0 para salir): \n"
                "Producto: uno\n"
                "Introduce cuantos productos hemos recibido: "
                "Introduce numero de producto para modificar existencias (0 para salir): " +
                kMenu + "Introduce numero de producto para dar de baja: Producto borrado.\n" +
                kMenu +
                "Introduce numero de producto para buscar(0 para salir): "
                "La descripcion del producto: uno\nEl numero de existencias: 4\n"
                "Introduce numero de producto para buscar(0 para salir): " +
                kMenu +
                "El numero de producto: 1\nLa descripcion del producto: uno\n"
                "El numero de existencias: 4\n\n");
  EXPECT_EQ(console::readFile(dir.file("Productos2.dat")),
            console::readFile(dir.file("Productos.dat")).substr(0, 40));
}

}  // namespace
