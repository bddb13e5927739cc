// The two built stock programs working on one file, as a user would run
// them one after the other in the same directory.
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

// Several stockdb leaving at once each write and list the closing copy:
// none fails because another holds the copy open for its listing (Windows
// refuses to rename over an open file), not even one whose reader has
// stopped reading in the middle of that listing.
TEST(StockProcess, SeveralLeavingAtOnceAllWriteTheCopy) {
  std::string data;
  std::string listing = kMenu;
  for (int i = 1; i <= 20000; ++i) {
    data += stock_testing::bytesOf(stock::Producto(i, "pieza", i));
    listing += stock_testing::block(i, "pieza", i);
  }
  support::TempDir dir;
  support::writeFile(dir.file("Productos.dat"), data);
  support::PipedProgram stalled(STOCKDB_BINARY, dir.path());
  stalled.send("6\n");
  ASSERT_TRUE(stalled.expect("El numero de producto: 1\n", std::chrono::seconds(60)));
  for (int round = 0; round < 3; ++round) {
    support::ProcessResult results[2];
    std::vector<std::thread> leaving;
    for (auto& result : results)
      leaving.emplace_back(
          [&result, &dir] { result = support::runProcess(STOCKDB_BINARY, "6\n", dir.path()); });
    for (std::thread& t : leaving) t.join();
    for (const auto& result : results) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_TRUE(result.output == listing) << result.output.substr(result.output.size() - 60);
    }
    EXPECT_EQ(support::readFile(dir.file("Productos2.dat")), data);
  }
  stalled.kill();
  EXPECT_EQ(support::listDirectory(dir.path()),
            (std::vector<std::string>{"Productos.dat", "Productos2.dat"}));
}

// The program names itself, the file and the system's reason on standard
// error, after the message on standard output.
TEST(StockProcess, ADirectoryInTheDataFilesPlaceIsExplained) {
  support::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("Productos.dat")));
  const auto db = support::runProcess(STOCKDB_BINARY, "5\n", dir.path());
  ASSERT_FALSE(db.timedOut);
  EXPECT_EQ(db.exitStatus, 1);
  EXPECT_EQ(db.output, kMenu + "No se puede abrir el fichero Productos.dat.\n");
  EXPECT_EQ(db.errors,
            stock_testing::reasonLine("stockdb", "Productos.dat", stock::fs::notRegular(true)));
}

}  // namespace
