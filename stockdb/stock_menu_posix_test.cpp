// The stock manager against what only a POSIX system lets a test set up:
// FIFOs, devices, links, a file-size limit and a file that fails to read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/testing_posix.h"
#include "stockdb/testing.h"

namespace stockdb {
namespace {

// Anything but a regular file in the data file's place is refused when it is
// opened: a directory, a device, or a FIFO (which would block a plain open).
TEST_F(StockDb, FileThatCannotBeOpenedIsReported) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& target : {dir.file("dir"), std::string("/dev/null"), fifo}) {
    if (target == dir.file("dir")) {
      ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    }
    std::remove(paths.data.c_str());
    ASSERT_EQ(symlink(target.c_str(), paths.data.c_str()), 0);
    for (const char* option : {"1", "2", "3", "4", "5"}) {
      EXPECT_EQ(run(std::string(option) + "\n"),
                kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone + kMenu)
          << option << " on " << target;
    }
  }
}

// A regular file whose reads fail, as a failing disk would.
TEST_F(StockDb, ReadErrorsAreReported) {
  const std::string failing = console::failingFile();
  if (failing.empty()) GTEST_SKIP() << "no file that fails to read";
  ASSERT_EQ(symlink(failing.c_str(), paths.data.c_str()), 0);
  const std::string cannotRead = "No se puede leer el fichero Productos.dat.\n";
  EXPECT_EQ(run("2\n1\n"), kChosen + kAskDelete + cannotRead + kDone + kMenu);
  EXPECT_EQ(run("3\n1\n"), kChosen + kAskSearch + cannotRead + kDone + kMenu);
  EXPECT_EQ(run("4\n1\n"), kChosen + kAskRestock + cannotRead + kDone + kMenu);
  EXPECT_EQ(run("5\n"), kChosen + cannotRead + kDone + kMenu);
  EXPECT_EQ(run("6\n", 1), kChosen + cannotRead + kDone);
}

TEST_F(StockDb, FailedWritesAreReportedNeverAsSuccess) {
  store(bytesOf(kThree));
  const std::string contents = data();
  {
    console::FileSizeLimit limit(40);  // only the first record can be written
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(run("2\n2\n", 1), kChosen + kAskDelete + kCannotSave + kDone + kMenu);
    EXPECT_EQ(run("4\n3\n5\n", 1), kChosen + kAskRestock + "\nProducto: tres\n" + kAskReceived +
                                       kCannotSave + kDone + kMenu);
    EXPECT_EQ(run("1\n4 cuatro 4\n", 1),
              kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kCannotSave + kDone + kMenu);
  }
  EXPECT_EQ(data(), contents);
}

// The old copy stays exactly as it was whenever the new one cannot be made.
TEST_F(StockDb, CopyThatCannotBeWrittenIsReportedAndStillEnds) {
  const std::string cannotSaveCopy = "No se ha podido guardar el fichero Productos2.dat.\n";
  const std::string oldCopy = bytesOf(Producto(9, "anterior", 9));
  store(bytesOf(kThree));
  console::writeFile(paths.copy, oldCopy);
  {
    console::FileSizeLimit limit(40);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(run("6\n", 1), kChosen + cannotSaveCopy + kDone);
    EXPECT_EQ(runPiped("6\n", 1), kChosen + cannotSaveCopy);
  }
  EXPECT_EQ(copy(), oldCopy);
  EXPECT_EQ(console::listDirectory(dir.path()),
            (std::vector<std::string>{"Productos.dat", "Productos2.dat"}));

  // A directory in the data file's place: nothing to copy from.
  std::remove(paths.data.c_str());
  ASSERT_EQ(mkdir(paths.data.c_str(), 0755), 0);
  EXPECT_EQ(runPiped("6\n", 1), kChosen + "No se puede abrir el fichero Productos.dat.\n");
  EXPECT_EQ(copy(), oldCopy);

  // Something else than a regular file in the copy's place is left alone.
  ASSERT_EQ(rmdir(paths.data.c_str()), 0);
  store(bytesOf(kThree));
  std::remove(paths.copy.c_str());
  ASSERT_EQ(mkdir(paths.copy.c_str(), 0755), 0);
  EXPECT_EQ(run("6\n", 1), kChosen + cannotSaveCopy + kDone);
  ASSERT_EQ(rmdir(paths.copy.c_str()), 0);
  ASSERT_EQ(mkfifo(paths.copy.c_str(), 0644), 0);
  EXPECT_EQ(run("6\n", 1), kChosen + cannotSaveCopy + kDone);
}

TEST_F(StockDb, CopyThroughALinkReplacesWhatItNames) {
  store(bytesOf(kThree));
  ASSERT_EQ(mkdir(dir.file("copias").c_str(), 0755), 0);
  console::writeFile(dir.file("copias/ultima.dat"), "viejo");
  ASSERT_EQ(symlink("copias/ultima.dat", paths.copy.c_str()), 0);
  run("6\n");
  EXPECT_EQ(console::readFile(dir.file("copias/ultima.dat")), bytesOf(kThree));
  struct stat st;
  ASSERT_EQ(lstat(paths.copy.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A device in the data file's place is refused before anything is asked.
TEST_F(StockDb, AppendToADeviceIsRefused) {
  ASSERT_EQ(symlink("/dev/full", paths.data.c_str()), 0);
  EXPECT_EQ(run("1\n"), kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone + kMenu);
}

// A write that fails part-way leaves nothing of the record behind, so a
// later append still lands on a record boundary.
TEST_F(StockDb, FailedAppendIsCutBackAndLaterAppendsStayWhole) {
  store(bytesOf(kThree));
  {
    console::FileSizeLimit limit(140);  // half of a fourth record fits
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(run("1\n4 cuatro 4\n0\n", 1),
              kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kCannotSave + kDone + kChosen +
                  kMenu);  // the 0 is read as a menu choice
  }
  EXPECT_EQ(data(), bytesOf(kThree));
  EXPECT_EQ(run("1\n99 nuevo 4\n0\n3\n99\n0\n"),
            kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kAskNumber + kDone + kChosen +
                kAskSearch + found("nuevo", 4) + kDone + kAskSearch + kDone + kMenu);
  EXPECT_EQ(data(), bytesOf(kThree) + bytesOf(Producto(99, "nuevo", 4)));
}

// The script that, after a failed write, used to go on as menu choice 2 and
// delete product 3.
TEST_F(StockDb, PipedScriptAfterAFailedWriteDeletesNothing) {
  store(bytesOf(kThree));
  {
    console::FileSizeLimit limit(120);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(runPiped("1\n4 cuatro 4\n2 tornillo 5\n0\n6\n", 1),
              kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kCannotSave);
  }
  EXPECT_EQ(data(), bytesOf(kThree));
  EXPECT_FALSE(copyExists());
}

}  // namespace
}  // namespace stockdb
