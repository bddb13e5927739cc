// The initializer against what only a POSIX system lets a test set up:
// FIFOs, devices, links, a file-size limit, a file that fails to read, and
// signals that stop a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "safe_save/file_system.h"
#include "safe_save/temporary_file.h"
#include "testing/stockinit_testing.h"
#include "testing/testing_posix.h"

namespace stockinit {
namespace {

using namespace stockinit_testing;

// Input that runs `meanwhile` once `typed` has been read and before `rest`
// is: what another program does while the user types.
class TypedMeanwhile : public std::streambuf {
 public:
  TypedMeanwhile(std::string typed, std::function<void()> meanwhile, std::string rest)
      : parts_{std::move(typed), std::move(rest)}, meanwhile_(std::move(meanwhile)) {}

 protected:
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ == 2) return traits_type::eof();
    if (next_ == 1) meanwhile_();
    std::string& part = parts_[next_++];
    setg(&part[0], &part[0], &part[0] + part.size());
    return part.empty() ? underflow() : traits_type::to_int_type(*gptr());
  }

 private:
  std::string parts_[2];
  std::function<void()> meanwhile_;
  int next_ = 0;
};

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
                        ": no se pueden crear ficheros en esta carpeta (permiso denegado); "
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
    const stock_testing::InjectedFault fault(
        stock_testing::AtStep{safe_save::steps::kSyncAfterRename});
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

// What would stop the backup is settled before the first question, not
// after every product was typed: a backup whose temporary name would be
// too long for the file system (reached through a link to a file with a
// long name: the data file's own temporary name still fits), and a backup
// made immutable (chattr +i), whatever its permission bits say.
TEST_F(Initializer, WhatWouldStopTheBackupIsToldBeforeTheFirstQuestion) {
  const std::string old = bytesOf(Producto(1, "uno", 1));
  // The data file's temporary name, 255 bytes long: the most a name may be.
  const std::size_t mark = safe_save::makerMark().size();
  const std::string target = dir.file(std::string(255 - (1 + 12 + mark + 6 + 4), 'n'));
  ASSERT_LE(safe_save::baseName(target).size() + 4, 255u);  // the backup's own name fits
  support::writeFile(target, old);
  ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
  EXPECT_EQ(run("7 siete 7\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", target + ".bak",
                                              safe_save::Status::failure(ENAMETOOLONG)));
  EXPECT_EQ(support::readFile(target), old);
  std::remove(path().c_str());
  std::remove(target.c_str());

  support::writeFile(path(), old);
  support::writeFile(path() + ".bak", old);
  if (std::system(("chattr +i '" + path() + ".bak' 2>/dev/null").c_str()) != 0) {
    std::cout << "skipped: an immutable backup: chattr +i is refused here (not root, or a file "
                 "system without the attribute)\n";
    return;
  }
  EXPECT_EQ(run("7 siete 7\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", path() + ".bak",
                                              safe_save::Status::failure(EPERM)));
  EXPECT_EQ(std::system(("chattr -i '" + path() + ".bak'").c_str()), 0);
  EXPECT_EQ(stored(), old);
  EXPECT_EQ(entries(), (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
}

// A folder whose name holds an escape sequence and a newline reaches the
// terminal quoted in every message: it can neither clear the screen nor
// break the line in two.
TEST_F(Initializer, ANameThatIsNotPlainTextIsQuotedInMessages) {
  const std::string folder = dir.file("x\x1b[2J\nz");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string file = folder + "/Productos.dat";
  ASSERT_EQ(mkdir(file.c_str(), 0755), 0);  // a folder in the file's place
  EXPECT_EQ(runAt(file, "1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  EXPECT_EQ(errors, "stockinit: '" + dir.path() + "/x'$'\\033''[2J'$'\\n''z/Productos.dat': " +
                        safe_save::describe(safe_save::notRegular(true)) + "\n");
}

// In a folder anyone may write and only owners may delete from (as /tmp),
// a Productos.dat another user makes while the user types is refused at
// the save as it would have been before the first question: the failure
// names the folder and its rule, the other user's file is left as it is,
// and nothing is left that the user could not remove (a backup's link to
// that file, say, which no later save could sweep).
TEST_F(Initializer, AFilePlantedMeanwhileInASharedFolderIsRefusedAtTheSave) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "another user's file needs root to be made";
  const std::string shared = dir.file("compartida");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string file = shared + "/Productos.dat";
  const std::string theirs = bytesOf(Producto(9, "suyo", 9));
  int asked[2], planted[2];
  ASSERT_EQ(pipe(asked), 0);
  ASSERT_EQ(pipe(planted), 0);
  std::thread planter([&] {
    char c;
    if (read(asked[0], &c, 1) != 1) return;
    support::writeFile(file, theirs);
    chmod(file.c_str(), 0666);
    if (chown(file.c_str(), 4242, 4242) != 0) std::perror("chown");
    (void)!write(planted[1], "x", 1);
  });
  const std::string result = support::unprivileged([&] {
    TypedMeanwhile typed(
        "7 siete 7\n",
        [&] {
          char c;
          (void)!write(asked[1], "x", 1);
          (void)!read(planted[0], &c, 1);
        },
        "0\n");
    std::istream in(&typed);
    std::ostringstream out, err;
    const int status = runInitializer(in, out, err, support::recordingScreen(out), file);
    return std::to_string(status) + "\n" + err.str();
  });
  planter.join();
  for (const int fd : {asked[0], asked[1], planted[0], planted[1]}) close(fd);
  EXPECT_EQ(result, "1\nstockinit: " + shared +
                        ": en esta carpeta compartida no se pueden sustituir ficheros de otro "
                        "usuario (operación no permitida); Productos.dat no se ha modificado\n");
  EXPECT_EQ(support::readFile(file), theirs);
  EXPECT_EQ(support::listDirectory(shared), std::vector<std::string>{"Productos.dat"});
}

// For the attacks on folder links: a sticky folder "stk" anyone may write,
// and a third user's folder "victima" holding their tienda.dat, `theirs`.
// False when they could not be made.
bool makeSharedAndVictim(const support::TempDir& dir, const std::string& theirs,
                         std::string* shared, std::string* victim) {
  *shared = dir.file("stk");
  *victim = dir.file("victima");
  const std::string file = *victim + "/tienda.dat";
  if (mkdir(shared->c_str(), 0777) != 0 || chmod(shared->c_str(), 01777) != 0 ||
      mkdir(victim->c_str(), 0755) != 0)
    return false;
  support::writeFile(file, theirs);
  return chown(file.c_str(), 4244, 4244) == 0;
}

// Another user's link in a sticky folder is not followed wherever it
// stands in the path, one of the folders included. Root's own link leads
// to stk/datos/tienda.dat; another user, in the sticky stk, puts in datos'
// place a link to a third user's folder: the save is refused, naming that
// link, and the third user's file stays as it was. A link of the folder's
// owner there is followed.
TEST_F(Initializer, AFolderLinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "a link of another user's needs root to be made";
  const std::string old = bytesOf(Producto(1, "uno", 1));
  std::string shared, victim;
  ASSERT_TRUE(makeSharedAndVictim(dir, old, &shared, &victim));
  const std::string planted = shared + "/datos";
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), support::kUnprivileged, support::kUnprivileged), 0);
  ASSERT_EQ(symlink((planted + "/tienda.dat").c_str(), path().c_str()), 0);  // root's own
  EXPECT_EQ(run("2 dos 2\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", planted, safe_save::foreignLink()));
  EXPECT_EQ(support::readFile(victim + "/tienda.dat"), old);
  EXPECT_EQ(support::listDirectory(victim), std::vector<std::string>{"tienda.dat"});

  ASSERT_EQ(lchown(planted.c_str(), 0, 0), 0);  // the folder owner's: followed
  run("2 dos 2\n0\n", 0);
  EXPECT_EQ(support::readFile(victim + "/tienda.dat"), bytesOf(Producto(2, "dos", 2)));
}

// The same link put in the folder's place only for the moment the save
// takes hold of its folder, and the folder put back at once: the folder
// held is not the one the links' rule then finds, and the save is refused
// before anything is made; the third user's file stays as it was.
TEST_F(Initializer, AFolderLinkPlantedForAMomentIsNotHeld) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "a link of another user's needs root to be made";
  const std::string theirs = bytesOf(Producto(1, "suyo", 1));
  std::string shared, victim;
  ASSERT_TRUE(makeSharedAndVictim(dir, theirs, &shared, &victim));
  const std::string datos = shared + "/datos", aside = shared + "/aparte";
  ASSERT_EQ(mkdir(datos.c_str(), 0755), 0);
  const std::string mine = bytesOf(Producto(3, "mio", 3));
  support::writeFile(datos + "/tienda.dat", mine);
  ASSERT_EQ(symlink((datos + "/tienda.dat").c_str(), path().c_str()), 0);
  bool planted = false;
  {
    const stock_testing::EveryCall swap([&](const char* name) {
      if (std::string(name) == "holdFolder" && !planted) {
        planted = rename(datos.c_str(), aside.c_str()) == 0 &&
                  symlink(victim.c_str(), datos.c_str()) == 0 &&
                  lchown(datos.c_str(), support::kUnprivileged, support::kUnprivileged) == 0;
      } else if (planted && access(aside.c_str(), F_OK) == 0) {
        (void)!unlink(datos.c_str());
        (void)!rename(aside.c_str(), datos.c_str());
      }
    });
    EXPECT_EQ(run("2 dos 2\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  }
  ASSERT_TRUE(planted);
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", datos, safe_save::replacedMeanwhile()));
  EXPECT_EQ(support::readFile(victim + "/tienda.dat"), theirs);
  EXPECT_EQ(support::listDirectory(victim), std::vector<std::string>{"tienda.dat"});
  EXPECT_EQ(support::readFile(datos + "/tienda.dat"), mine);
  EXPECT_EQ(support::listDirectory(datos), std::vector<std::string>{"tienda.dat"});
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
  EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", link, safe_save::foreignLink()));
  EXPECT_EQ(support::readFile(victim), old);
  EXPECT_EQ(support::listDirectory(shared), std::vector<std::string>{"Productos.dat"});

  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);  // root's own: followed
  runAt(link, "2 dos 2\n0\n", 0);
  EXPECT_EQ(support::readFile(victim), bytesOf(Producto(2, "dos", 2)));
}

}  // namespace
}  // namespace stockinit
