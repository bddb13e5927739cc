// The built stock manager as a user runs it: several at once in one
// directory, and with a directory in the data file's place.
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
            stock_testing::reasonLine("stockdb", "Productos.dat", safe_save::notRegular(true)));
}

// Where stockdb finds no Productos.dat, a script's run ends as always with
// "No existe el fichero." and status 1, and standard error names the folder
// it looked in, whole, and what to do.
TEST(StockProcess, NoDataFileNamesTheFolderLookedInAndWhatToDo) {
  const std::string start = "stockdb: no hay Productos.dat en ";
  const std::string end = "; créalo con stockinit o ve a la carpeta de la tienda con cd\n";
  for (const stockdb::MenuOption& option :
       stockdb_testing::optionsWhere(stockdb_testing::needsData)) {
    SCOPED_TRACE(option.line);
    support::TempDir dir;
    const auto db =
        support::runProcess(STOCKDB_BINARY, stockdb_testing::choose(option) + "6\n", dir.path());
    ASSERT_FALSE(db.timedOut);
    EXPECT_EQ(db.exitStatus, 1);
    EXPECT_EQ(db.output, kMenu + "No existe el fichero.\n");
    ASSERT_GT(db.errors.size(), start.size() + end.size()) << db.errors;
    EXPECT_EQ(db.errors.substr(0, start.size()), start);
    EXPECT_EQ(db.errors.substr(db.errors.size() - end.size()), end);
    const std::string folder =
        db.errors.substr(start.size(), db.errors.size() - start.size() - end.size());
    const std::filesystem::path named = std::filesystem::u8path(folder);
    EXPECT_TRUE(named.is_absolute()) << folder;
    std::error_code failed;
    EXPECT_TRUE(std::filesystem::equivalent(named, dir.path(), failed)) << folder;
    EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
