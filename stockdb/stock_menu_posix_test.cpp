// The stock manager against what only a POSIX system lets a test set up:
// FIFOs, devices, links, a file-size limit and a file that fails to read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/stockdb_testing.h"
#include "testing/testing_posix.h"

namespace stockdb {
namespace {

using namespace stockdb_testing;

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
    for (const MenuOption& option : optionsWhere(opensDataFirst)) {
      EXPECT_EQ(run(choose(option)),
                kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone + kMenu)
          << option.line << " on " << target;
    }
  }
}

// The closing copy through a link another user left in a folder anyone may
// write: not followed, so root's copy never lands on a file of that user's
// choosing.
TEST_F(StockDb, AClosingCopyThroughALinkPlantedByAnotherUserIsRefused) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "a link of another user's needs root to be made";
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  store(bytesOf(kThree));
  const std::string victim = dir.file("victima");
  support::writeFile(victim, "intacto");
  ASSERT_EQ(symlink(victim.c_str(), paths.copy.c_str()), 0);
  ASSERT_EQ(lchown(paths.copy.c_str(), support::kUnprivileged, support::kUnprivileged), 0);
  EXPECT_EQ(runPiped("6\n", 1), kChosen + "No se ha podido guardar el fichero Productos2.dat.\n");
  EXPECT_EQ(errors, stock_testing::reasonLine("stockdb", paths.copy, safe_save::foreignLink()));
  EXPECT_EQ(support::readFile(victim), "intacto");
  chmod(dir.path().c_str(), 0755);
}

// In a folder anyone may write and only owners delete from (sticky, as
// /tmp), a Productos.dat another user put there never receives this
// user's products, nor any other change: each option that changes the
// file refuses it, naming the folder and its rule, whoever runs it (root
// too, as Linux's fs.protected_regular has it). A file of the folder's
// owner is changed as anywhere.
TEST_F(StockDb, AnotherUsersFileInAStickyFolderIsNeverChanged) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "another user's file needs root to be made";
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  constexpr uid_t kPlanter = 4242;  // neither this user nor the folder's owner
  const std::string refused =
      "stockdb: " + dir.path() +
      ": en esta carpeta compartida no se cambian ficheros de otro "
      "usuario (operación no permitida); Productos.dat no se ha modificado\n";
  for (const MenuOption& option : optionsWhere(changesData)) {
    SCOPED_TRACE(option.line);
    const std::string script = choose(option) + option.example;
    store(bytesOf(kThree));
    ASSERT_EQ(chmod(paths.data.c_str(), 0666), 0);
    ASSERT_EQ(chown(paths.data.c_str(), kPlanter, kPlanter), 0);
    EXPECT_EQ(runPiped(script, 1), kChosen + "No se puede abrir el fichero Productos.dat.\n");
    EXPECT_EQ(errors, refused);
    EXPECT_EQ(data(), bytesOf(kThree));
    // The folder's owner's file.
    ASSERT_EQ(chown(paths.data.c_str(), getuid(), getgid()), 0);
    runPiped(script);
    EXPECT_NE(data(), bytesOf(kThree));
  }
  // A user without privileges is refused alike.
  store(bytesOf(kThree));
  ASSERT_EQ(chmod(paths.data.c_str(), 0666), 0);
  ASSERT_EQ(chown(paths.data.c_str(), kPlanter, kPlanter), 0);
  const StockPaths at = paths;
  EXPECT_EQ(support::unprivileged([at] {
              std::istringstream in("1\n7 siete 7\n0\n");
              std::ostringstream out, err;
              runStockDb(in, out, err, support::recordingScreen(out, false), at);
              return err.str();
            }),
            refused);
  EXPECT_EQ(data(), bytesOf(kThree));
  chmod(dir.path().c_str(), 0755);
}

// A regular file whose reads fail, as a failing disk would.
TEST_F(StockDb, ReadErrorsAreReported) {
  const std::string failing = support::failingFile();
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
    support::FileSizeLimit limit(40);  // only the first record can be written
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
  support::writeFile(paths.copy, oldCopy);
  {
    support::FileSizeLimit limit(40);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(run("6\n", 1), kChosen + cannotSaveCopy + kDone);
    EXPECT_EQ(runPiped("6\n", 1), kChosen + cannotSaveCopy);
  }
  EXPECT_EQ(copy(), oldCopy);
  EXPECT_EQ(support::listDirectory(dir.path()),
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
  support::writeFile(dir.file("copias/ultima.dat"), "viejo");
  ASSERT_EQ(symlink("copias/ultima.dat", paths.copy.c_str()), 0);
  run("6\n");
  EXPECT_EQ(support::readFile(dir.file("copias/ultima.dat")), bytesOf(kThree));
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
    support::FileSizeLimit limit(140);  // half of a fourth record fits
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
    support::FileSizeLimit limit(120);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(runPiped("1\n4 cuatro 4\n2 tornillo 5\n0\n6\n", 1),
              kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kCannotSave);
  }
  EXPECT_EQ(data(), bytesOf(kThree));
  EXPECT_FALSE(copyExists());
}

// A copy that is written but cannot be read back for its listing (its
// owner allows writing only, and the new copy keeps that) is reported, not
// passed over: the status is 1.
TEST_F(StockDb, CopyThatCannotBeReadBackIsReported) {
  store(bytesOf(kThree));
  support::writeFile(paths.copy, "");
  ASSERT_EQ(chmod(paths.copy.c_str(), 0222), 0);
  for (const std::string& path : {dir.path(), paths.data, paths.copy})
    support::giveToUnprivileged(path);
  const StockPaths p = paths;
  EXPECT_EQ(support::unprivileged([p] {
              std::istringstream in("6\n");
              std::ostringstream out, err;
              const int status = runStockDb(in, out, err, support::recordingScreen(out), p);
              return std::to_string(status) + " " + out.str();
            }),
            "1 " + kChosen + "No se puede abrir el fichero Productos2.dat.\n");
  ASSERT_EQ(chmod(paths.copy.c_str(), 0644), 0);  // for this test to read, whoever runs it
  EXPECT_EQ(copy(), bytesOf(kThree));
}

}  // namespace
}  // namespace stockdb
