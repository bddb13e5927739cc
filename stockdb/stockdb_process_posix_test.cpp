// The built stock programs at work together, as only a POSIX system lets a
// test drive them: two at once over pipes, a lock held by the test, a
// file-size limit, and kills at chosen points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "safe_save/temporary_file.h"
#include "testing/stockdb_testing.h"
#include "testing/testing_posix.h"

namespace {

using namespace std::chrono_literals;
using stock::Producto;
using stock_testing::bytesOf;

using stockdb_testing::kAskReceived;
using stockdb_testing::kAskRestock;
using stockdb_testing::kMenu;

// Waits until `condition` holds, checking it as often as the system lets a
// loop spin politely; false when `limit` passes first.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    sched_yield();
  }
  return true;
}

// The size of the one temporary file beside Productos2.dat, or -1.
long long temporaryCopySize(const support::TempDir& dir) {
  for (const std::string& name : support::listDirectory(dir.path())) {
    if (!safe_save::isTemporaryName(name, "Productos2.dat")) continue;
    struct stat st;
    if (stat(dir.file(name).c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

// Two programs restocking the same product at once: each adds to the stock
// as it is when its change is made, so neither update is lost.
TEST(StockProcess, ConcurrentRestocksAddUp) {
  support::TempDir dir;
  support::writeFile(dir.file("Productos.dat"),
                     bytesOf({Producto(1, "tuerca", 10), Producto(2, "clavo", 3)}));
  support::PipeSession a(STOCKDB_BINARY, dir.path());
  support::PipeSession b(STOCKDB_BINARY, dir.path());
  for (support::PipeSession* s : {&a, &b}) {
    s->send("4\n1\n");
    ASSERT_TRUE(s->expect("Producto: tuerca\n" + kAskReceived));
  }
  a.send("5\n");
  ASSERT_TRUE(a.expect(kAskRestock));  // a's change is made
  b.send("7\n");
  ASSERT_TRUE(b.expect(kAskRestock));
  for (support::PipeSession* s : {&a, &b}) {
    s->closeInput();
    EXPECT_EQ(s->wait(), 0);
  }
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")),
            bytesOf({Producto(1, "tuerca", 22), Producto(2, "clavo", 3)}));
}

// A restock applies only to the product the user saw, in the file it was
// seen in: while the program waits for the quantity, another program
// deletes that product, or replaces the whole file (even with one of the
// same number), or the product at that place changes its description.
// The restock then finds it changed and writes nothing.
TEST(StockProcess, ARestockOfAProductChangedMeanwhileWritesNothing) {
  const std::string before = bytesOf({Producto(1, "tuerca", 10), Producto(2, "clavo", 3)});
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> meanwhile;
    std::string after;
  } cases[] = {
      {"deleted",
       [](const std::string& dir) {
         const auto deletion = support::runProcess(STOCKDB_BINARY, "2\n1\n", dir);
         ASSERT_NE(deletion.output.find("Producto borrado."), std::string::npos);
       },
       bytesOf({Producto(), Producto(2, "clavo", 3)})},
      {"the file replaced by stockinit",
       [](const std::string& dir) {
         EXPECT_EQ(support::runProcess(STOCKINIT_BINARY, "1 nuevo1 4\n0\n", dir).exitStatus, 0);
       },
       bytesOf(Producto(1, "nuevo1", 4))},
      {"its description changed in place",
       [](const std::string& dir) {
         support::writeFile(dir + "/Productos.dat",
                            bytesOf({Producto(1, "arandela", 10), Producto(2, "clavo", 3)}));
       },
       bytesOf({Producto(1, "arandela", 10), Producto(2, "clavo", 3)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    support::writeFile(dir.file("Productos.dat"), before);
    support::PipeSession restock(STOCKDB_BINARY, dir.path());
    restock.send("4\n1\n");
    ASSERT_TRUE(restock.expect("Producto: tuerca\n" + kAskReceived));
    c.meanwhile(dir.path());
    restock.send("5\n");
    ASSERT_TRUE(restock.expect(
        "Otro programa ha cambiado este producto mientras tanto: no se ha modificado.\n" +
        kAskRestock));
    restock.closeInput();
    EXPECT_EQ(restock.wait(), 0);
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), c.after);
  }
}

// While another program holds the file for a change, a listing waits for
// it rather than read a record half rewritten.
TEST(StockProcess, ListingWaitsForAChangeUnderWay) {
  support::TempDir dir;
  support::writeFile(dir.file("Productos.dat"), bytesOf(Producto(1, "tuerca", 10)));
  const int held = open(dir.file("Productos.dat").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  support::PipeSession list(STOCKDB_BINARY, dir.path());
  list.send("5\n");
  ASSERT_TRUE(list.expect(kMenu));
  EXPECT_EQ(list.drain(300ms), "");  // waiting for the lock
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  close(held);
  ASSERT_TRUE(list.expect("El numero de producto: 1\n"));
  list.closeInput();
  EXPECT_EQ(list.wait(), 0);
}

// The script that used to go on after a failed write as menu choice 2 and
// delete product 3, run through the built program on a disk that is full
// past the third record.
TEST(StockProcess, PipedScriptStopsAfterAFailedWrite) {
  support::TempDir dir;
  const std::string three =
      bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 2), Producto(3, "tres", 3)});
  support::writeFile(dir.file("Productos.dat"), three);
  support::ProcessResult result;
  {
    support::FileSizeLimit limit(three.size());
    ASSERT_TRUE(limit.ok());
    result = support::runProcess(STOCKDB_BINARY, "1\n99 nuevo 4\n2 tornillo 5\n0\n6\n", dir.path());
  }
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output.substr(result.output.size() - 50),
            "No se ha podido guardar el fichero Productos.dat.\n");
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")), three);
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
}

// The closing copy of a large file, the program killed at several points
// while it makes it: the old copy is intact every time, or the new one is
// complete.
TEST(StockProcess, KilledWhileCopyingLeavesTheOldCopyOrTheWholeNewOne) {
  constexpr int kRecords = 1000000;
  support::TempDir dir;
  std::string data;
  data.reserve(std::size_t{kRecords} * stock::kRecordSize);
  for (int i = 1; i <= kRecords; ++i) data += bytesOf(Producto(i, "pieza", i % 100));
  support::writeFile(dir.file("Productos.dat"), data);
  const std::string oldCopy = bytesOf(Producto(7, "anterior", 1));

  // Whether the new copy has already replaced the old one: a kill after
  // that point finds the copy complete.
  const auto replaced = [&](const support::TempDir& d) {
    struct stat st;
    return stat(d.file("Productos2.dat").c_str(), &st) == 0 &&
           static_cast<std::size_t>(st.st_size) == data.size();
  };
  enum class Copy { kOld, kNew, kEither };  // what the kill must leave
  const struct {
    const char* name;
    bool holdData;  // the test holds the data file's lock: the copy cannot begin
    Copy leaves;
    std::function<bool(support::PipeSession&, const support::TempDir&)> until;
  } points[] = {
      // The program stops with its new, still empty copy made.
      {"new copy created, nothing copied yet", true, Copy::kOld,
       [](support::PipeSession&, const support::TempDir& d) {
         return waitFor([&] { return temporaryCopySize(d) >= 0; });
       }},
      // The copy may be quicker than the test: then it is already complete.
      {"some records copied", false, Copy::kEither,
       [&](support::PipeSession&, const support::TempDir& d) {
         return waitFor([&] { return temporaryCopySize(d) > 0 || replaced(d); });
       }},
      {"half of the records copied", false, Copy::kEither,
       [&](support::PipeSession&, const support::TempDir& d) {
         return waitFor([&] { return temporaryCopySize(d) >= 20000000 || replaced(d); }, 10s);
       }},
      // Its output is not read: the listing of the new copy stalls once
      // the pipe is full.
      {"copy listed", false, Copy::kNew,
       [](support::PipeSession& s, const support::TempDir&) {
         return s.expect("El numero de producto: 1\n", 60s);
       }},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    for (const std::string& name : support::listDirectory(dir.path()))
      if (name != "Productos.dat") std::remove(dir.file(name).c_str());
    support::writeFile(dir.file("Productos2.dat"), oldCopy);
    const int held = open(dir.file("Productos.dat").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    if (point.holdData) {
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    support::PipeSession session(STOCKDB_BINARY, dir.path());
    session.send("6\n");
    ASSERT_TRUE(point.until(session, dir));
    kill(session.pid(), SIGKILL);
    EXPECT_EQ(session.waitForSignal(), SIGKILL);
    close(held);
    const std::string copy = support::readFile(dir.file("Productos2.dat"));
    switch (point.leaves) {
      case Copy::kOld:
        EXPECT_EQ(copy, oldCopy);
        break;
      case Copy::kNew:
        EXPECT_TRUE(copy == data) << "a copy of " << copy.size() << " bytes";
        break;
      case Copy::kEither:
        EXPECT_TRUE(copy == oldCopy || copy == data) << "a copy of " << copy.size() << " bytes";
        break;
    }
  }
}

// A stock file past 2 GiB (a sparse one: its first 2.6 GB are a hole), on
// every build and above all on 32-bit ones: the search goes through all of
// it to the last record, and a product is added after that one.
TEST(StockProcess, AFilePast2GiBIsSearchedToItsEndAndAddedTo) {
  support::TempDir dir;
  const std::int64_t lastAt = stock_testing::kPast2GiB;
  const bool sparse = support::writeSparseFile(dir.file("Productos.dat"), lastAt,
                                               bytesOf(Producto(777, "lejos", 3)));
  ASSERT_FALSE(::testing::Test::HasFailure());
  if (!sparse) GTEST_SKIP() << "this file system keeps no sparse files";
  const auto result =
      support::runProcess(STOCKDB_BINARY, "3\n777\n0\n1\n778 cerca 1\n0\n6\n", dir.path(), 300s);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.output.find("La descripcion del producto: lejos\nEl numero de existencias: 3\n"),
            std::string::npos)
      << result.output.substr(0, 2000);
  EXPECT_EQ(support::readAt(dir.file("Productos.dat"), lastAt, 100),
            bytesOf({Producto(777, "lejos", 3), Producto(778, "cerca", 1)}));
}

// At a terminal, with no Productos.dat, the user reads the dialogue's
// message as always, then the folder looked in and what to do, before the
// pause; the menu goes on.
TEST(StockProcess, AtATerminalNoDataFileNamesTheFolderBeforeThePause) {
  support::TempDir dir;
  support::PtySession session(STOCKDB_BINARY, dir.path());
  ASSERT_TRUE(session.expect("6 - FIN"));
  session.send("5\n");
  const std::string hint = "No existe el fichero.\r\nstockdb: no hay Productos.dat en " +
                           support::workingFolder(dir.path()) +
                           "; créalo con stockinit o ve a la carpeta de la tienda con cd\r\n"
                           "Presione una tecla para continuar . . .";
  ASSERT_TRUE(session.expect(hint)) << session.seen();
  session.send("x");
  ASSERT_TRUE(session.expect("6 - FIN"));
  session.send("6\n");
  ASSERT_TRUE(session.expect("Presione una tecla para continuar . . ."));
  session.send("x");
  EXPECT_EQ(session.wait(), 0);
}

}  // namespace
