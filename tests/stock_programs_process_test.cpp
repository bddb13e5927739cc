// The two built stock programs working on one file, as a user would run
// them one after the other, or side by side, in the same directory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/stock_testing.h"
#include "testing/stockdb_testing.h"
#include "testing/testing.h"

namespace {

using stockdb_testing::kMenu;

// `count` products numbered from `first`, "p" with one unit each: the
// answers that give them to stockinit, and the file it makes of them.
struct ProductList {
  std::string script;
  std::string bytes;
};

ProductList productsNumbered(int count, int first) {
  ProductList list;
  for (int i = 0; i < count; ++i) {
    list.script += std::to_string(first + i) + " p 1\n";
    list.bytes += stock_testing::bytesOf(stock::Producto(first + i, "p", 1));
  }
  list.script += "0\n";
  return list;
}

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
// an open file); the waiting stockdb then works on the new file. At every
// question of every option, as the menu's table lists them.
TEST(StockProcess, StockinitReplacesTheFileWhileStockdbWaitsAtAPrompt) {
  for (const stockdb::MenuOption& option : stockdb::menuOptions()) {
    const std::vector<std::string> answers = stockdb_testing::exampleAnswers(option);
    for (std::size_t asked = 0; asked < option.prompts.size(); ++asked) {
      SCOPED_TRACE(std::string(option.line) + ", at " + option.prompts[asked]);
      support::TempDir dir;
      support::writeFile(
          dir.file("Productos.dat"),
          stock_testing::bytesOf({stock::Producto(1, "tuerca", 10), stock::Producto(2, "clavo", 3),
                                  stock::Producto(3, "perno", 5)}));
      support::PipedProgram waiting(STOCKDB_BINARY, dir.path());
      ASSERT_TRUE(waiting.started());
      std::string keys = stockdb_testing::choose(option);
      for (std::size_t i = 0; i < asked; ++i) keys += answers[i] + "\n";
      waiting.send(keys);
      ASSERT_TRUE(waiting.expect(option.prompts[asked]));
      const auto init = support::runProcess(STOCKINIT_BINARY, "7 nuevo 1\n0\n", dir.path());
      EXPECT_EQ(init.exitStatus, 0) << init.output;
      EXPECT_EQ(support::readFile(dir.file("Productos.dat")),
                stock_testing::bytesOf(stock::Producto(7, "nuevo", 1)));
      waiting.closeInput();
      EXPECT_EQ(waiting.wait(), 0);
      // Nothing typed in part is stored, in the old file or the new.
      EXPECT_EQ(support::readFile(dir.file("Productos.dat")),
                stock_testing::bytesOf(stock::Producto(7, "nuevo", 1)));
    }
  }
}

// A change to the record the user saw, once stockinit has replaced the file
// while the user typed: the record there now is another product, and
// nothing is added to it.
TEST(StockProcess, AChangeOfTheProductSeenAfterTheFileWasReplacedChangesNothing) {
  for (const stockdb::MenuOption& option : stockdb::menuOptions()) {
    const stock::RecordEdit* edit = stockdb_testing::editOf(option);
    if (edit == nullptr || edit->target != stock::Target::kSeen) continue;
    SCOPED_TRACE(option.line);
    const std::vector<std::string> answers = stockdb_testing::exampleAnswers(option);
    support::TempDir dir;
    support::writeFile(
        dir.file("Productos.dat"),
        stock_testing::bytesOf({stock::Producto(1, "tuerca", 10), stock::Producto(2, "clavo", 3)}));
    support::PipedProgram waiting(STOCKDB_BINARY, dir.path());
    ASSERT_TRUE(waiting.started());
    waiting.send(stockdb_testing::choose(option) + answers[0] + "\n");
    ASSERT_TRUE(waiting.expect(option.prompts[1]));
    const auto init = support::runProcess(STOCKINIT_BINARY, "7 nuevo 1\n8 otro 2\n0\n", dir.path());
    EXPECT_EQ(init.exitStatus, 0) << init.output;
    std::string rest;
    for (std::size_t i = 1; i < answers.size(); ++i) rest += answers[i] + "\n";
    waiting.send(rest);
    EXPECT_TRUE(waiting.expect(
        "Otro programa ha cambiado este producto mientras tanto: no se ha modificado.\n"));
    waiting.closeInput();
    EXPECT_EQ(waiting.wait(), 0);
    EXPECT_EQ(
        support::readFile(dir.file("Productos.dat")),
        stock_testing::bytesOf({stock::Producto(7, "nuevo", 1), stock::Producto(8, "otro", 2)}));
  }
}

// Two stockinit replacing one file at once, each with a list of its own:
// one waits for the other's whole replacement, so the last one's products
// are the file and the other's its backup, and nothing else is left (no
// backup's temporary link holding what was replaced). On Windows, where
// the old file's lock cannot be kept across the rename, the saves of one
// file wait for each other all the same.
TEST(StockProcess, TwoStockinitAtOnceKeepOneAsTheBackupOfTheOther) {
  const ProductList listB = productsNumbered(1200, 5001);
  // A fault that shows once in a hundred pairs must show here. The first
  // one's list grows from round to round, so that its save falls at every
  // moment of the other's start, where the other clears what saves killed
  // before it left.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const ProductList listA = productsNumbered(1 + round % 25 * 8, 1);
    support::TempDir dir;
    const std::string original = stock_testing::bytesOf(stock::Producto(9, "original", 9));
    support::writeFile(dir.file("Productos.dat"), original);
    support::ProcessResult a, b;
    std::thread first([&] { a = support::runProcess(STOCKINIT_BINARY, listA.script, dir.path()); });
    std::thread second(
        [&] { b = support::runProcess(STOCKINIT_BINARY, listB.script, dir.path()); });
    first.join();
    second.join();
    EXPECT_EQ(a.exitStatus, 0) << a.errors;
    EXPECT_EQ(b.exitStatus, 0) << b.errors;
    const std::string data = support::readFile(dir.file("Productos.dat"));
    const std::string backup = support::readFile(dir.file("Productos.dat.bak"));
    EXPECT_TRUE((data == listA.bytes && backup == listB.bytes) ||
                (data == listB.bytes && backup == listA.bytes))
        << data.size() << " bytes, backup " << backup.size();
    EXPECT_EQ(support::listDirectory(dir.path()),
              (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
    if (HasFailure()) return;
  }
}

// stockdb adding products as fast as it can while stockinit saves 60,000:
// each addition holds the file only while it is made, so the save waits
// for the one under way and succeeds, every time; and the additions wait
// for the save. None is lost: each is in the file stockinit replaced (now
// the backup) or in the new one.
TEST(StockProcess, AStockinitBesideABusyStockdbAlwaysSaves) {
  const std::string script = productsNumbered(60000, 1).script;
  const std::string old = stock_testing::bytesOf(stock::Producto(99999, "anterior", 1));
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    support::TempDir dir;
    support::writeFile(dir.file("Productos.dat"), old);
    support::PipedProgram stockdb(STOCKDB_BINARY, dir.path());
    ASSERT_TRUE(stockdb.started());
    stockdb.send("1\n");
    ASSERT_TRUE(stockdb.expect(stockdb_testing::kAskNumber));
    std::atomic<bool> saved{false};
    support::ProcessResult init;
    std::thread save([&] {
      init = support::runProcess(STOCKINIT_BINARY, script, dir.path());
      saved = true;
    });
    // Additions before, during and after the save, in batches that keep
    // stockdb busy (each opens, changes and closes the file in turn).
    constexpr int kBatch = 25;
    int added = 0;
    for (int after = 0; after < 5;) {
      if (saved) ++after;
      std::string batch;
      for (int i = 0; i < kBatch; ++i) batch += std::to_string(100000 + ++added) + " a 1\n";
      stockdb.send(batch);
      bool asked = true;
      for (int i = 0; i < kBatch && asked; ++i) asked = stockdb.expect(stockdb_testing::kAskNumber);
      EXPECT_TRUE(asked) << "addition " << added;
      if (!asked) break;
    }
    save.join();
    // Its closing copy is listed: read to its last product, the last
    // addition, so that it never waits for room in the pipe.
    stockdb.send("0\n6\n");
    stockdb.closeInput();
    EXPECT_TRUE(stockdb.expect("El numero de producto: " + std::to_string(100000 + added) +
                                   "\nLa descripcion del producto: a\n",
                               std::chrono::seconds(60)));
    EXPECT_EQ(stockdb.wait(), 0);
    EXPECT_EQ(init.exitStatus, 0) << init.errors;
    EXPECT_EQ(init.errors, "");
    // The file stockinit replaced ends with the additions made before it,
    // the new one with those made after.
    const std::string data = support::readFile(dir.file("Productos.dat"));
    const std::string backup = support::readFile(dir.file("Productos.dat.bak"));
    const std::size_t before = backup.size() / stock::kRecordSize - 1;
    std::string expectedBackup = old, expectedData;
    for (int i = 1; i <= added; ++i) {
      const std::string record = stock_testing::bytesOf(stock::Producto(100000 + i, "a", 1));
      (static_cast<std::size_t>(i) <= before ? expectedBackup : expectedData) += record;
    }
    EXPECT_EQ(backup, expectedBackup) << before << " of " << added << " additions before";
    ASSERT_EQ(data.size(), 60000 * stock::kRecordSize + expectedData.size());
    EXPECT_EQ(data.substr(60000 * stock::kRecordSize), expectedData);
    if (HasFailure()) return;
  }
}

}  // namespace
