// The two built stock programs working on one file, as a user would run
// them one after the other, or side by side, in the same directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/stockdb_testing.h"
#include "testing/testing.h"

namespace {

using stockdb_testing::kMenu;

TEST(StockProcess, StockdbMaintainsTheFileStockinitMade) {
  support::TempDir dir;
  const auto init =
      support::runProcess(STOCKINIT_BINARY, "1 uno 0\n2 dos 5\n3 tres 7\n0\n", dir.path());
  ASSERT_EQ(init.exitStatus, 0);
  ASSERT_EQ(support::readFile(dir.file("Productos.dat")).size(), 120u);

  const auto db = support::runProcess(STOCKDB_BINARY, "4\n1\n4\n0\n2\n2\n3\n1\n0\n6\n", dir.path());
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
  EXPECT_EQ(support::readFile(dir.file("Productos2.dat")),
            support::readFile(dir.file("Productos.dat")).substr(0, 40));
}

// No stockdb keeps the data file open while it waits for its user, so
// stockinit can replace the file meanwhile (Windows refuses to rename over
// an open file); the waiting stockdb then works on the new file.
TEST(StockProcess, StockinitReplacesTheFileWhileStockdbWaitsAtAPrompt) {
  const struct {
    const char* name;
    const char* keys;
    std::string prompt;
  } waits[] = {
      {"adding", "1\n", stockdb_testing::kAskNumber},
      {"deleting", "2\n", stockdb_testing::kAskDelete},
      {"searching", "3\n1\n", stockdb_testing::found("tuerca", 10) + stockdb_testing::kAskSearch},
      {"restocking", "4\n1\n", "Producto: tuerca\n" + stockdb_testing::kAskReceived},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    support::TempDir dir;
    support::writeFile(
        dir.file("Productos.dat"),
        stock_testing::bytesOf({stock::Producto(1, "tuerca", 10), stock::Producto(2, "clavo", 3)}));
    support::PipedProgram waiting(STOCKDB_BINARY, dir.path());
    ASSERT_TRUE(waiting.started());
    waiting.send(w.keys);
    ASSERT_TRUE(waiting.expect(w.prompt));
    const auto init = support::runProcess(STOCKINIT_BINARY, "7 nuevo 1\n0\n", dir.path());
    EXPECT_EQ(init.exitStatus, 0) << init.output;
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")),
              stock_testing::bytesOf(stock::Producto(7, "nuevo", 1)));
    if (std::string(w.name) == "restocking") {
      // Record 1 is now another product: nothing is added to it.
      waiting.send("5\n");
      EXPECT_TRUE(waiting.expect("El producto ha cambiado: no se ha modificado.\n"));
    }
    waiting.closeInput();
    EXPECT_EQ(waiting.wait(), 0);
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")),
              stock_testing::bytesOf(stock::Producto(7, "nuevo", 1)));
  }
}

}  // namespace
