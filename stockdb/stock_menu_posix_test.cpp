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

#include "stockinit/initializer.h"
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
    for (const char* option : {"1", "2", "3", "4", "5"}) {
      EXPECT_EQ(run(std::string(option) + "\n"),
                kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone + kMenu)
          << option << " on " << target;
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
  EXPECT_EQ(errors, stock_testing::reasonLine("stockdb", paths.copy, stock::fs::foreignLink()));
  EXPECT_EQ(support::readFile(victim), "intacto");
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

// Both programs that replace a stock file, as the tests below drive them in
// a directory: stockinit making Productos.dat, and stockdb's closing copy
// making Productos2.dat from a data file of one product.
struct Saver {
  const char* name;
  const char* file;        // the file it replaces
  std::string newBytes;    // what that file holds after a save
  std::string cannotSave;  // what it says when it may not replace it
  // Runs it in `dir`; its exit status and transcript.
  std::pair<int, std::string> (*run)(const std::string& dir);
};

void PrintTo(const Saver& s, std::ostream* os) { *os << s.name; }

const Saver kSavers[] = {
    {"stockinit", "Productos.dat", bytesOf(Producto(7, "nuevo", 1)),
     "No se puede crear el fichero Productos.dat.\n",
     [](const std::string& dir) {
       std::istringstream in("7 nuevo 1\n0\n");
       std::ostringstream out, err;
       const int status = stockinit::runInitializer(in, out, err, support::recordingScreen(out),
                                                    dir + "/Productos.dat");
       return std::make_pair(status, out.str());
     }},
    {"stockdb", "Productos2.dat", bytesOf(Producto(5, "dato", 2)),
     "No se ha podido guardar el fichero Productos2.dat.\n",
     [](const std::string& dir) {
       std::istringstream in("6\n");
       std::ostringstream out, err;
       const int status = runStockDb(in, out, err, support::recordingScreen(out),
                                     {dir + "/Productos.dat", dir + "/Productos2.dat"});
       return std::make_pair(status, out.str());
     }},
};

class Replacing : public testing::TestWithParam<Saver> {
 protected:
  void SetUp() override {
    support::writeFile(dir.file("Productos.dat"), GetParam().newBytes);  // stockdb's data
    support::writeFile(target(), kOld);
    for (const std::string& path : {dir.path(), dir.file("Productos.dat"), target()})
      support::giveToUnprivileged(path);
  }
  void TearDown() override { chmod(dir.path().c_str(), 0755); }
  std::string target() const { return dir.file(GetParam().file); }
  // The files the directory holds: the data file and the target.
  std::vector<std::string> files() const {
    std::vector<std::string> names{"Productos.dat"};
    if (names[0] != GetParam().file) names.push_back(GetParam().file);
    return names;
  }
  // Runs the saver as a user without privileges: "<status>\n<transcript>".
  std::string runUnprivileged() const {
    const std::string path = dir.path();
    auto run = GetParam().run;
    return support::unprivileged([path, run] {
      const auto [status, transcript] = run(path);
      return std::to_string(status) + "\n" + transcript;
    });
  }
  static ino_t inodeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }
  static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  const std::string kOld = bytesOf(Producto(1, "viejo", 1));
  support::TempDir dir;
};

// A file its owner made read-only is not replaced: the user is told, and
// the status is 1.
TEST_P(Replacing, ReadOnlyFileIsNeverReplaced) {
  ASSERT_EQ(chmod(target().c_str(), 0444), 0);
  const std::string result = runUnprivileged();
  EXPECT_EQ(result.substr(0, 2), "1\n");
  EXPECT_TRUE(endsWith(result, GetParam().cannotSave)) << result;
  EXPECT_EQ(support::readFile(target()), kOld);
  EXPECT_EQ(support::listDirectory(dir.path()), files()) << "nothing else is left behind";
}

// Not even root replaces a file nobody may write.
TEST_P(Replacing, ReadOnlyFileIsNeverReplacedEvenByRoot) {
  ASSERT_EQ(chmod(target().c_str(), 0444), 0);
  const auto [status, transcript] = GetParam().run(dir.path());
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(endsWith(transcript, GetParam().cannotSave)) << transcript;
  EXPECT_EQ(support::readFile(target()), kOld);
  EXPECT_EQ(support::listDirectory(dir.path()), files()) << "nothing else is left behind";
}

// Root replacing another user's file: the new file is still that user's,
// with the old permission bits but never the set-ID ones.
TEST_P(Replacing, OwnerGroupAndPermissionsAreKept) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "only root may give a file to another user";
  ASSERT_EQ(chown(target().c_str(), 4242, 4343), 0);
  ASSERT_EQ(chmod(target().c_str(), 06640), 0);
  EXPECT_EQ(GetParam().run(dir.path()).first, 0);
  EXPECT_EQ(support::readFile(target()), GetParam().newBytes);
  struct stat st {};
  ASSERT_EQ(stat(target().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// In a folder the user may not write, no new file can be made beside the
// old one: a file the user may write is rewritten in place, keeping its
// inode (and so its links, owner and permissions); a missing one cannot be
// made.
TEST_P(Replacing, FolderThatMayNotBeWrittenIsSavedInPlace) {
  const ino_t inode = inodeOf(target());
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  EXPECT_EQ(runUnprivileged().substr(0, 2), "0\n");
  EXPECT_EQ(support::readFile(target()), GetParam().newBytes);
  EXPECT_EQ(inodeOf(target()), inode);
  EXPECT_EQ(support::listDirectory(dir.path()), files());

  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::remove(target().c_str());
  if (std::string(GetParam().file) == "Productos.dat") return;  // stockdb needs its data file
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const std::string result = runUnprivileged();
  EXPECT_EQ(result.substr(0, 2), "1\n");
  EXPECT_TRUE(endsWith(result, GetParam().cannotSave)) << result;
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
  EXPECT_EQ(copy(), bytesOf(kThree));
}

// The same for stockinit's reports: each one says it cannot open the file,
// in stockdb's words, with its line end, and the status is 1.
TEST(InitializerReports, FileThatCannotBeReadBackIsReported) {
  support::TempDir dir;
  const std::string path = dir.file("Productos.dat");
  support::writeFile(path, "");
  ASSERT_EQ(chmod(path.c_str(), 0222), 0);
  for (const std::string& p : {dir.path(), path}) support::giveToUnprivileged(p);
  for (const bool interactive : {true, false}) {
    const std::string cannotOpen = "No se puede abrir el fichero Productos.dat.\n";
    EXPECT_EQ(support::unprivileged([path, interactive] {
                std::istringstream in("7 nuevo 1\n0\n");
                std::ostringstream out, err;
                const int status = stockinit::runInitializer(
                    in, out, err, support::recordingScreen(out, interactive), path);
                return std::to_string(status) + " " + out.str();
              }),
              "1 " + kAskNumber + kAskDesc + kAskStock + "\n" + kAskNumber + kDone + cannotOpen +
                  (interactive ? kDone + cannotOpen : std::string()));
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Replacing, testing::ValuesIn(kSavers),
                         [](const testing::TestParamInfo<Saver>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace stockdb
