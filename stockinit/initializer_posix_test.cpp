// The initializer against what only a POSIX system lets a test set up:
// FIFOs, devices, links, a file-size limit, a file that fails to read, and
// signals that stop a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "stock/file_system.h"
#include "testing/stockinit_testing.h"
#include "testing/testing_posix.h"

namespace stockinit {
namespace {

using namespace stockinit_testing;

// Runs stockinit on `script` over `file` as a user without privileges: its
// status, then what it wrote on standard output and standard error.
std::string runUnprivileged(const std::string& file, const std::string& script) {
  return support::unprivileged([file, script] {
    std::istringstream in(script);
    std::ostringstream out, err;
    const int status = runInitializer(in, out, err, support::recordingScreen(out), file);
    return std::to_string(status) + "\n" + out.str() + err.str();
  });
}

TEST_F(Initializer, SomethingElseInTheFilesPlaceIsNeverWritten) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // A device, a FIFO (which would block a plain open) and a directory, each
  // named directly or through a link.
  for (const std::string& target : {std::string("/dev/null"), dir.file("fifo"), dir.path()}) {
    std::remove(path().c_str());
    ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
    EXPECT_EQ(run("1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n") << target;
    EXPECT_EQ(runAt(target, "1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  }
  struct stat st;
  ASSERT_EQ(stat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left alone, and nothing blocked on it
}

// In a folder the user may not write, the file cannot be made, and standard
// error names the folder and says why.
TEST_F(Initializer, FolderThatMayNotBeWrittenSaysWhy) {
  support::giveToUnprivileged(dir.path());
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const std::string file = path();
  const std::string result = runUnprivileged(file, "1 a 1\n0\n");
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(result, "1\nNo se puede crear el fichero Productos.dat.\nstockinit: " + dir.path() +
                        ": no se pueden crear ficheros en esta carpeta (Permiso denegado); "
                        "Productos.dat no se ha modificado\n");
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

// In a folder the user may write and enter but not list (mode 0333), the
// rename that replaces the file cannot be made durable: the save goes on
// and says so, with status 1, for a first save and a replacement alike. A
// replacement keeps what it replaced as the backup, as any; the first
// save there is nothing to lose.
TEST_F(Initializer, AFolderThatCannotBeSyncedSaysTheSaveIsNotConfirmed) {
  const std::string older = bytesOf(Producto(9, "anterior", 9));
  const std::string old = bytesOf(Producto(1, "viejo", 1));
  const std::string file = path();
  const std::string notConfirmed =
      "Se ha sustituido el fichero Productos.dat, pero puede que aun no este guardado en el "
      "disco.\n";
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "a first save" : "a replacement");
    chmod(dir.path().c_str(), 0755);
    for (const std::string& name : entries()) std::remove(dir.file(name).c_str());
    if (!first) {
      support::writeFile(file, old);
      support::writeFile(file + ".bak", older);
      support::giveToUnprivileged(file);
      support::giveToUnprivileged(file + ".bak");
    }
    support::giveToUnprivileged(dir.path());
    ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
    const std::string result = runUnprivileged(file, "7 siete 7\n0\n");
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result.substr(0, 2), "1\n") << result;
    EXPECT_NE(result.find(notConfirmed), std::string::npos) << result;
    EXPECT_EQ(stored(), bytesOf(Producto(7, "siete", 7)));
    if (first) {
      EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
    } else {
      EXPECT_EQ(support::readFile(file + ".bak"), old);
      EXPECT_EQ(entries(), (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
    }
  }
}

// A failed write, as on a full disk, leaves the old file exactly as it was.
// The new file is written in blocks: a short list meets the failure when it
// is saved after its 0; a long one stops at the block that fails, without
// asking for the products after it.
TEST_F(Initializer, FailedWriteLeavesTheOldFile) {
  const std::string old = bytesOf({Producto(1, "viejo", 1), Producto(2, "antiguo", 2)});
  const std::string failed = "No se ha podido guardar el fichero Productos.dat.\n";
  support::writeFile(path(), old);
  {
    support::FileSizeLimit limit(60);  // not even two products fit
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(run("3 a 1\n4 b 2\n5 c 3\n0\n", 1),
              kOneProduct + kOneProduct + kOneProduct + kAskNumber + failed);
    const std::string output = run(longList(), 1);
    EXPECT_EQ(output.substr(output.size() - failed.size()), failed);
    expectStoppedAtAFailedBlock(output, failed);
  }
  EXPECT_EQ(stored(), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
}

TEST_F(Initializer, NewFileReplacesWhatALinkNames) {
  ASSERT_EQ(mkdir(dir.file("datos").c_str(), 0755), 0);
  support::writeFile(dir.file("datos/stock.dat"), bytesOf(Producto(1, "viejo", 1)));
  ASSERT_EQ(symlink("datos/stock.dat", path().c_str()), 0);
  run("2 nuevo 0\n0\n");
  EXPECT_EQ(support::readFile(dir.file("datos/stock.dat")), bytesOf(Producto(2, "nuevo", 0)));
  struct stat st;
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Initializer, AFileThatFailsToReadInTheReportsIsReported) {
  const std::string failing = support::failingFile();
  if (failing.empty()) GTEST_SKIP() << "no file that fails to read";
  // The run writes its file, which is then found failing at report time.
  std::istringstream in("0\n");
  std::ostringstream out;
  console::Screen screen = support::recordingScreen(out, true);
  auto pause = screen.pause;
  bool swapped = false;
  screen.pause = [&] {
    if (!swapped) {
      unlink(path().c_str());
      ASSERT_EQ(symlink(failing.c_str(), path().c_str()), 0);
      swapped = true;
    }
    pause();
  };
  std::ostringstream err;
  EXPECT_EQ(runInitializer(in, out, err, screen, path()), 1);
  EXPECT_EQ(out.str(), kAskNumber + support::kDone +
                           "No se puede leer el fichero Productos.dat.\n" + support::kDone +
                           "No se puede leer el fichero Productos.dat.\n");
}

// The backup is the replaced file itself, under another name: its owner,
// group and permissions are the old file's.
TEST_F(Initializer, TheBackupKeepsTheOldFilesOwnerAndPermissions) {
  support::writeFile(path(), bytesOf(Producto(1, "uno", 1)));
  ASSERT_EQ(chmod(path().c_str(), 0640), 0);
  struct stat old {};
  ASSERT_EQ(stat(path().c_str(), &old), 0);
  run("2 dos 2\n0\n");
  struct stat backup {};
  ASSERT_EQ(stat(dir.file("Productos.dat.bak").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_mode & 07777, 0640u);
  EXPECT_EQ(backup.st_uid, old.st_uid);
  EXPECT_EQ(backup.st_gid, old.st_gid);
  EXPECT_EQ(support::readFile(dir.file("Productos.dat.bak")), bytesOf(Producto(1, "uno", 1)));
}

// The file was replaced, but the folder's sync that makes the new name
// durable failed: the user is told just that, and the status is 1.
TEST_F(Initializer, AReplacementNotYetOnTheDiskIsSaidAsSuch) {
  support::writeFile(path(), bytesOf(Producto(1, "uno", 1)));
  {
    // The new file's sync passes, and the folder's after the backup; the
    // folder's after the file's rename fails.
    const stock_testing::InjectedFault fault("sync", 2);
    EXPECT_EQ(run("2 dos 2\n0\n", 1),
              kOneProduct + kAskNumber +
                  "Se ha sustituido el fichero Productos.dat, pero puede que aun no este guardado "
                  "en el disco.\n");
  }
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", path(),
                                              stock_testing::InjectedFault::failure()));
  EXPECT_EQ(stored(), bytesOf(Producto(2, "dos", 2)));
  EXPECT_EQ(entries(), (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
}

// In a folder anyone may write and only owners may delete from (as /tmp),
// another user's link is not followed, so root's save is never aimed at a
// file of that user's choosing; root's own link, or the folder owner's, is.
TEST_F(Initializer, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "a link of another user's needs root to be made";
  const std::string shared = dir.file("compartida");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir.file("victima");
  const std::string old = bytesOf(Producto(1, "uno", 1));
  support::writeFile(victim, old);
  const std::string link = shared + "/Productos.dat";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), support::kUnprivileged, support::kUnprivileged), 0);
  EXPECT_EQ(runAt(link, "2 dos 2\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", link, stock::fs::foreignLink()));
  EXPECT_EQ(support::readFile(victim), old);
  EXPECT_EQ(support::listDirectory(shared), std::vector<std::string>{"Productos.dat"});

  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);  // root's own: followed
  runAt(link, "2 dos 2\n0\n", 0);
  EXPECT_EQ(support::readFile(victim), bytesOf(Producto(2, "dos", 2)));
}

}  // namespace
}  // namespace stockinit
