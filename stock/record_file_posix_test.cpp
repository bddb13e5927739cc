// The record files against what only a POSIX system lets a test set up: FIFOs,
// devices, links, permissions, a file-size limit and a file that fails to
// read.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "safe_save/file_system_platform.h"
#include "safe_save/temporary_file.h"
#include "stock/record_file.h"
#include "testing/record_file_steps.h"
#include "testing/stock_testing.h"
#include "testing/testing_posix.h"

namespace stock {
namespace {

using namespace stock_testing;

using Purpose = fs::Purpose;
using stock_testing::Open;
using stock_testing::opened;
using stock_testing::Read;
using stock_testing::readNext;

int openDescriptors() { return static_cast<int>(support::listDirectory("/proc/self/fd").size()); }

// A FIFO would block a plain open until a writer came, and a device is no
// stock file: both are refused at once, for every use.
TEST(RecordFile, OpenRefusesFifosAndDevices) {
  support::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  for (const std::string& path : {dir.file("fifo"), std::string("/dev/null")}) {
    for (const Purpose access : {Purpose::kRead, Purpose::kUpdate, Purpose::kAppend})
      EXPECT_EQ(openAs(path, access), Open::kError) << path;
    NewRecordFile f;
    EXPECT_EQ(opened(f.create(path)), Open::kError) << path;
  }
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"fifo"});
}

// A misuse that is a bug in the caller stops the program, saying what was
// called, rather than passing as a failure of the file that the caller
// might word for the user.
TEST(RecordFileDeathTest, MisuseIsCaughtAsABug) {
  // Each dying child is a fork made at its statement: it shares the folder
  // made here, which this process removes, and makes none of its own that
  // its death would leave behind.
  GTEST_FLAG_SET(death_test_style, "fast");
  support::TempDir dir;
  const std::string path = dir.file("a.dat");
  support::writeFile(path, numbered(1));
  Record r{};
  bool atEnd = false;
  EXPECT_DEATH(RecordReader().read(&r, &atEnd), "read\\(\\) de un fichero que no está abierto");
  EXPECT_DEATH(RecordReader().close(), "close\\(\\)");
  EXPECT_DEATH(RecordReader().lock(fs::LockKind::kShared), "lock\\(\\)");
  EXPECT_DEATH(RecordAppender().append(r, nullptr), "append\\(\\)");
  EXPECT_DEATH(
      {
        RecordReader reading;
        reading.open(path);
        reading.writeNow(r);  // opened only to read
      },
      "writeNow\\(\\)");
  EXPECT_DEATH(NewRecordFile().commit(), "commit\\(\\)");
  EXPECT_DEATH(
      {
        NewRecordFile once;
        once.create(dir.file("b.dat"));  // the first commit replaces it
        once.commit();
        once.commit();
      },
      "commit\\(\\)");
  EXPECT_EQ(support::readFile(path), numbered(1));
}

// Opening a reader that is open closes the file it had first.
TEST(RecordFile, OpeningAnOpenReaderClosesItsFileFirst) {
  support::TempDir dir;
  support::writeFile(dir.file("a.dat"), numbered(1));
  support::writeFile(dir.file("b.dat"), numbered(2));
  Record r;
  RecordReader f;
  ASSERT_TRUE(f.open(dir.file("a.dat"), Purpose::kRead).ok());
  const int withOne = openDescriptors();
  ASSERT_TRUE(f.open(dir.file("b.dat"), Purpose::kRead).ok());  // closes a.dat first
  EXPECT_EQ(openDescriptors(), withOne);
  ASSERT_EQ(readNext(f, &r), Read::kRecord);
  ASSERT_EQ(readNext(f, &r), Read::kRecord);
  EXPECT_EQ(recordNumero(r), 2);  // reading b.dat from its start
  EXPECT_TRUE(f.close().ok());
  EXPECT_EQ(openDescriptors(), withOne - 1);
}

TEST(RecordFile, ReadErrorIsToldApartFromTheEnd) {
  const std::string failing = support::failingFile();
  if (failing.empty()) GTEST_SKIP() << "no file that fails to read";
  support::TempDir dir;
  ASSERT_EQ(symlink(failing.c_str(), dir.file("p.dat").c_str()), 0);
  RecordReader f;
  ASSERT_TRUE(f.open(dir.file("p.dat"), Purpose::kRead).ok());
  Record r;
  EXPECT_EQ(readNext(f, &r), Read::kError);
  EXPECT_EQ(readNext(f, &r), Read::kError);
}

// A write that fails part-way (here: past a file-size limit, as on a full
// disk) leaves no part of the record behind.
TEST(RecordFile, FailedAppendLeavesNoPartialRecord) {
  expectAppendCutShortLeavesNoPartialRecord([](RecordAppender& f, const Record& rec) {
    support::FileSizeLimit limit(100);  // room for half of the third record
    ASSERT_TRUE(limit.ok());
    bool discarded = false;
    EXPECT_FALSE(f.append(rec, &discarded).ok());
  });
}

TEST(RecordFile, NewFileReplacesWhatALinkNamesAndTheLinkStays) {
  support::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  support::writeFile(dir.file("real/p.dat"), numbered(2));
  ASSERT_EQ(symlink("real/p.dat", dir.file("link.dat").c_str()), 0);
  NewRecordFile f;
  ASSERT_TRUE(f.create(dir.file("link.dat")).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(5, "cinco", 5))).ok());
  ASSERT_TRUE(f.commit().ok());
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(support::readFile(dir.file("real/p.dat")), bytesOf(Producto(5, "cinco", 5)));
  EXPECT_EQ(support::listDirectory(dir.file("real")), std::vector<std::string>{"p.dat"});
}

// The reasons a user meets with these files are the programs' own Spanish
// words whatever the locale; any other is the system's own.
TEST(Describe, ReasonsInSpanishWhateverTheLocale) {
  const struct {
    int code;
    const char* text;
  } reasons[] = {
      {ENOENT, "No existe el fichero o la carpeta"},
      {ENOTDIR, "Una parte de la ruta no es una carpeta"},
      {EISDIR, "Es una carpeta"},
      {EACCES, "Permiso denegado"},
      {EPERM, "Operación no permitida"},
      {EROFS, "El sistema de ficheros es de solo lectura"},
      {ENOSPC, "No queda espacio en el dispositivo"},
      {EDQUOT, "Se ha superado la cuota de disco"},
      {EIO, "Error de entrada/salida"},
      {ENAMETOOLONG, "El nombre es demasiado largo"},
      {ELOOP, "Hay demasiados niveles de enlaces simbólicos"},
      {EBUSY, "El dispositivo o el recurso está ocupado"},
      {ETXTBSY, "El fichero está en uso como programa"},
      {EMFILE, "Hay demasiados ficheros abiertos"},
      {ENFILE, "Hay demasiados ficheros abiertos"},
      {EFBIG, "El fichero es demasiado grande"},
      {EOVERFLOW, "El fichero es demasiado grande para este programa"},
      {EINVAL, "No es un fichero normal"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    setenv("LC_ALL", locale, 1);
    for (const auto& r : reasons)
      EXPECT_EQ(fs::describe(fs::Status::failure(static_cast<unsigned long>(r.code))), r.text)
          << r.code << " in " << locale;
    // Every error the C library knows has Spanish words of the programs'
    // own, never the system's English ones.
    int known = 0;
    for (int code = 1; code < 512; ++code) {
      const std::string english = std::strerror(code);
      if (english.rfind("Unknown error", 0) == 0) continue;
      ++known;
      const std::string words = fs::describe(fs::Status::failure(static_cast<unsigned long>(code)));
      EXPECT_NE(words, english) << code << " in " << locale;
      EXPECT_FALSE(words.empty()) << code;
    }
    EXPECT_GE(known, 130);  // the C library's errors were all gone through
  }
  unsetenv("LC_ALL");
}

// A file named as a temporary file but owned by another user is theirs:
// a save by this user leaves it, and only root's save removes it.
// A save through a link, with every system call failing at every place it
// is made (reading the link among them): the link stays a link, the file it
// names holds its old contents or its new ones, and a failure is the one
// met.
TEST(SystemCalls, AFailureAnywhereInASaveThroughALinkLeavesTheLinkAndTheOldFileOrTheNew) {
  const std::string old = numbered(2);
  const Record added = recordOf(Producto(9, "nueve", 9));
  for (const std::string& call : fs::callNames()) {
    std::unique_ptr<support::TempDir> dir;
    bool saved = false;
    bool replaced = false;
    fs::Status status;
    atEveryPlace(
        call,
        [&] {
          dir = std::make_unique<support::TempDir>();
          ASSERT_EQ(mkdir(dir->file("datos").c_str(), 0755), 0);
          support::writeFile(dir->file("datos/real.dat"), old);
          ASSERT_EQ(symlink("datos/real.dat", dir->file("p.dat").c_str()), 0);
          NewRecordFile f;
          status = saveRecords(f, dir->file("p.dat"), {added});
          saved = status.ok();
          replaced = status.stage() == fs::Status::Stage::kMakingDurable;
        },
        [&] {
          struct stat st;
          ASSERT_EQ(lstat(dir->file("p.dat").c_str(), &st), 0);
          EXPECT_TRUE(S_ISLNK(st.st_mode));
          const std::string now = support::readFile(dir->file("datos/real.dat"));
          if (saved) {
            EXPECT_EQ(now, bytesOf(Producto(9, "nueve", 9)));
          } else {
            expectTheInjectedFailure(status, call);
            EXPECT_EQ(now, replaced ? bytesOf(Producto(9, "nueve", 9)) : old);
          }
          if (call != "remove") {
            EXPECT_EQ(support::listDirectory(dir->file("datos")),
                      std::vector<std::string>{"real.dat"});
          }
        });
  }
}

TEST(RecordFile, SaveRemovesOnlyThisUsersAbandonedTemporaries) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "another user's file needs root to be made";
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(1));
  const std::string theirs = abandonedName(path, "abc123");
  const std::string mine = abandonedName(path, "xyz789");
  support::writeFile(theirs, "root's");
  support::writeFile(mine, "nobody's");
  for (const std::string& p : {dir.path(), path, mine}) support::giveToUnprivileged(p);
  EXPECT_EQ(support::unprivileged([path] {
              NewRecordFile f;
              return std::string(saveRecords(f, path, {}).ok() ? "saved" : "not");
            }),
            "saved");
  EXPECT_EQ(support::listDirectory(dir.path()),
            (std::vector<std::string>{fs::baseName(theirs), "p.dat"}));
  NewRecordFile f;
  ASSERT_TRUE(f.create(path).ok());
  ASSERT_TRUE(f.commit().ok());
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
}

// The file replaced is the one the link led to when the save began: when
// another file has taken its name meanwhile, nothing is replaced.
TEST(RecordFile, AFilePutInTheLinkedFilesPlaceMeanwhileIsNotReplaced) {
  support::TempDir dir;
  const std::string other = bytesOf(Producto(9, "otro", 9));
  support::writeFile(dir.file("real.dat"), numbered(1));
  support::writeFile(dir.file("otro.dat"), other);
  ASSERT_EQ(symlink("real.dat", dir.file("p.dat").c_str()), 0);
  NewRecordFile f;
  ASSERT_TRUE(f.create(dir.file("p.dat"), Backup::kKeep).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(2, "dos", 2))).ok());
  ASSERT_EQ(std::rename(dir.file("otro.dat").c_str(), dir.file("real.dat").c_str()), 0);
  const fs::Status committed = f.commit();
  EXPECT_EQ(committed.code(), fs::linkChanged().code());
  EXPECT_NE(committed.stage(), fs::Status::Stage::kMakingDurable);
  EXPECT_EQ(support::readFile(dir.file("real.dat")), other);
  EXPECT_EQ(support::listDirectory(dir.path()), (std::vector<std::string>{"p.dat", "real.dat"}));
}

// Commits `f`, doing `meanwhile` just before the save's first link (the
// backup's), as another program could then.
fs::Status commitMeanwhile(NewRecordFile& f, const std::function<void()>& meanwhile) {
  bool done = false;
  const fs::Status committed = [&] {
    const EveryCall at([&](const char* call) {
      if (done || std::string(call) != "link") return;
      done = true;
      meanwhile();
    });
    return f.commit();
  }();
  EXPECT_TRUE(done) << "the save made no link";
  return committed;
}

// The backup is made from the file the save locked, not from whatever has
// its name by then: a FIFO (or any file) another program renames over the
// data file after the lock never becomes the backup, and the locked
// contents are kept there.
TEST(RecordFile, TheBackupIsTheLockedFileWhateverTakesItsName) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(2));
  support::writeFile(dir.file("p.dat.bak"), numbered(1));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  NewRecordFile f;
  ASSERT_TRUE(f.create(path, Backup::kKeep).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(7, "siete", 7))).ok());
  const fs::Status committed = commitMeanwhile(
      f, [&] { ASSERT_EQ(std::rename(dir.file("fifo").c_str(), path.c_str()), 0); });
  ASSERT_TRUE(committed.ok()) << fs::describe(committed) << " in " << committed.operation();
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode)) << "the FIFO is still there";
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(7, "siete", 7)));
  ASSERT_EQ(lstat(dir.file("p.dat.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(support::readFile(dir.file("p.dat.bak")), numbered(2));
  EXPECT_EQ(support::listDirectory(dir.path()), (std::vector<std::string>{"p.dat", "p.dat.bak"}));
}

// A backup copied because the locked file has no name left to link (in a
// shared folder another user removed it and put a file of theirs there)
// takes the owner and permission bits of the locked file it copies, never
// of the file that has its name by then: private products never land in a
// backup that others may read, or that belongs to another user.
TEST(RecordFile, ACopiedBackupIsProtectedAsTheLockedFile) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(2));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  struct stat old;
  ASSERT_EQ(stat(path.c_str(), &old), 0);
  NewRecordFile f;
  ASSERT_TRUE(f.create(path, Backup::kKeep).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(7, "siete", 7))).ok());
  const fs::Status committed = commitMeanwhile(f, [&] {
    ASSERT_EQ(std::remove(path.c_str()), 0);
    support::writeFile(path, "theirs");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    if (support::runningAsRoot()) support::giveToUnprivileged(path);
  });
  ASSERT_TRUE(committed.ok()) << fs::describe(committed) << " in " << committed.operation();
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(7, "siete", 7)));
  EXPECT_EQ(support::readFile(dir.file("p.dat.bak")), numbered(2));
  struct stat backup;
  ASSERT_EQ(stat(dir.file("p.dat.bak").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_mode & 07777, 0600u);
  EXPECT_EQ(backup.st_uid, old.st_uid);
  EXPECT_EQ(backup.st_gid, old.st_gid);
}

// A file's access list stays with it: the new file has the old one's, and
// a group it shuts out (group::---, though the permission bits would let it
// in) stays shut out. A user the list lets write, saving another user's
// file, makes the new file their own, and the former owner keeps what the
// list gave them. Where the new file cannot take the list, the save is
// refused before anything is written.
TEST(RecordFile, NewFileKeepsTheOldFilesAccessList) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  if (!support::addAccess(path, "u:4242:rw-,g::---"))
    GTEST_SKIP() << "setfacl is missing (package acl), or this file system keeps no access list";
  const std::string before = support::accessListOf(path);
  ASSERT_NE(before.find("user:4242:rw-"), std::string::npos) << before;
  NewRecordFile f;
  ASSERT_TRUE(saveRecords(f, path, {recordOf(Producto(7, "siete", 7))}).ok());
  EXPECT_EQ(support::accessListOf(path), before);

  {
    const InjectedFault refused("giveAccess", 0, InjectedFault::kAlways, fs::Status::failure(95));
    NewRecordFile g;
    EXPECT_EQ(g.create(path).code(), 95u);  // EOPNOTSUPP: refused before the first record
    EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
  }

  if (!support::runningAsRoot()) return;
  // Another user's file that the list lets the user without privileges
  // write, in a folder of theirs.
  support::giveToUnprivileged(dir.path());
  ASSERT_EQ(chown(path.c_str(), 4243, 4243), 0);
  ASSERT_TRUE(support::addAccess(path, "u:" + std::to_string(support::kUnprivileged) + ":rw-"));
  EXPECT_EQ(support::unprivileged([path] {
              NewRecordFile h;
              return std::string(
                  saveRecords(h, path, {recordOf(Producto(8, "ocho", 8))}).ok() ? "saved" : "not");
            }),
            "saved");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, support::kUnprivileged);
  const std::string after = support::accessListOf(path);
  EXPECT_NE(after.find("user:4243:rw-"), std::string::npos) << after;
  EXPECT_NE(after.find("group::---"), std::string::npos) << after;
}

// A save that cannot replace the file once its backup is in place (the
// rename refused: a mount point, a busy file, another device) puts the
// backup it replaced back: a failed save never costs the older contents.
TEST(RecordFile, ASaveThatCannotFinishPutsThePreviousBackupBack) {
  for (const int code : {EBUSY, EXDEV, EIO}) {
    SCOPED_TRACE(std::strerror(code));
    support::TempDir dir;
    const std::string path = dir.file("p.dat");
    support::writeFile(path, numbered(2));
    support::writeFile(dir.file("p.dat.bak"), numbered(1));
    fs::Status status;
    {
      // The backup takes its name; the rename of the new file over the old
      // one fails.
      const InjectedFault fault(stock_testing::AtStep{fs::steps::kRenameOver}, 0, 1,
                                fs::Status::failure(code));
      NewRecordFile f;
      status = saveRecords(f, path, {recordOf(Producto(7, "siete", 7))}, Backup::kKeep);
      EXPECT_EQ(fault.failed(), 1u);
    }
    EXPECT_EQ(status.code(), fs::Status::failure(code).code());
    EXPECT_EQ(support::readFile(path), numbered(2));
    EXPECT_EQ(support::readFile(dir.file("p.dat.bak")), numbered(1));
    EXPECT_EQ(support::listDirectory(dir.path()), (std::vector<std::string>{"p.dat", "p.dat.bak"}));
  }
}

// Two names of one file (a backup left as a second name of the data file by
// a killed save): renaming one over the other does nothing on POSIX, and
// leaves both. The rename that put the file in place leaves no such name.
TEST(RecordFile, ARenameOverAnotherNameOfTheSameFileLeavesNoName) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  const std::string other = fs::temporaryName(path, "abc123");
  support::writeFile(path, numbered(2));
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  EXPECT_TRUE(fs::replaceFile(other, path, fs::Replacing{}).ok());
  EXPECT_EQ(support::readFile(path), numbered(2));
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
}

// A temporary file that cannot be removed (ntfs-3g refuses to remove a
// name on a full volume, ENOSPC) is emptied first: it keeps no room.
TEST(RecordFile, ATemporaryFileThatCannotBeRemovedKeepsNoRoom) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(2));
  {
    const InjectedFault full(AtStep{fs::steps::kSyncNew}, 0, InjectedFault::kAlways, fs::noRoom());
    const InjectedFault refused("remove", 0, InjectedFault::kAlways, fs::noRoom());
    NewRecordFile f;
    std::vector<Record> many(1000, recordOf(Producto(7, "siete", 7)));
    EXPECT_EQ(saveRecords(f, path, many).code(), fs::noRoom().code());
  }
  EXPECT_EQ(support::readFile(path), numbered(2));
  int left = 0;
  for (const std::string& name : support::listDirectory(dir.path())) {
    if (name == "p.dat") continue;
    ++left;
    EXPECT_TRUE(fs::isTemporaryName(name, "p.dat")) << name;
    EXPECT_EQ(support::readFile(dir.file(name)), "") << name << " keeps its room";
  }
  EXPECT_EQ(left, 1) << "the refused removal left its name";
}

// Where the system does not tell a name's mount, the table of mount points
// does: /proc is one, a file in a folder of the test's is not.
TEST(RecordFile, MountPointsAreFoundInTheSystemsTable) {
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"), "");
  EXPECT_TRUE(fs::platform::listedAsMountPoint("/proc"));
  EXPECT_FALSE(fs::platform::listedAsMountPoint(dir.file("p.dat")));
  EXPECT_FALSE(fs::platform::listedAsMountPoint("/proc/self"));
}

// Old contents with no whole record never take the place of a backup that
// holds products, also when the backup is a symbolic link to them.
TEST(RecordFile, ABackupThatLinksToProductsIsWeighedByThem) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, "");
  support::writeFile(dir.file("guardado.dat"), numbered(2));
  ASSERT_EQ(symlink("guardado.dat", dir.file("p.dat.bak").c_str()), 0);
  NewRecordFile f;
  ASSERT_TRUE(saveRecords(f, path, {recordOf(Producto(7, "siete", 7))}, Backup::kKeep).ok());
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(7, "siete", 7)));
  struct stat st;
  ASSERT_EQ(lstat(dir.file("p.dat.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the backup was replaced";
  EXPECT_EQ(support::readFile(dir.file("guardado.dat")), numbered(2));
}

TEST(RecordFile, FailedCommitLeavesTheOldFile) {
  expectFailedCommitLeavesTheOldFile([](NewRecordFile& f) {
    support::FileSizeLimit limit(60);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(f.commit().ok());
  });
}

TEST(RecordFile, NewFileKeepsTheOldFilesPermissions) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  NewRecordFile f;
  ASSERT_TRUE(f.create(path).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(7, "siete", 7))).ok());
  ASSERT_TRUE(f.commit().ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A FAT or exFAT stick keeps no permission bits: changing them is refused
// (ENOSYS, EOPNOTSUPP, or EPERM to the owner) and every file shows one
// mode. The save goes on where the new file already shows the old one's
// mode (here the mode a new temporary file has), or there is no old file;
// a mode that differs, or any other failure, still stops it.
TEST(RecordFile, ASaveGoesOnWhereTheFileSystemKeepsNoPermissions) {
  const struct {
    int code;
    mode_t oldMode;  // 0: no old file
    bool saved;
  } cases[] = {
      {ENOSYS, 0600, true}, {EOPNOTSUPP, 0600, true}, {EPERM, 0600, true},  {ENOSYS, 0, true},
      {EPERM, 0, true},     {ENOSYS, 0644, false},    {EPERM, 0640, false}, {EIO, 0600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.code)) + ", old mode " + std::to_string(c.oldMode));
    support::TempDir dir;
    const std::string path = dir.file("p.dat");
    if (c.oldMode != 0) {
      support::writeFile(path, numbered(3));
      ASSERT_EQ(chmod(path.c_str(), c.oldMode), 0);
    }
    fs::Status status;
    {
      const InjectedFault fault("protect", 0, InjectedFault::kAlways, fs::Status::failure(c.code));
      NewRecordFile f;
      status = saveRecords(f, path, {recordOf(Producto(7, "siete", 7))}, Backup::kKeep);
    }
    EXPECT_EQ(status.ok(), c.saved) << fs::describe(status);
    if (c.saved) {
      EXPECT_EQ(support::readFile(path), bytesOf(Producto(7, "siete", 7)));
    } else {
      EXPECT_EQ(status.code(), fs::Status::failure(c.code).code());
      EXPECT_EQ(support::readFile(path), c.oldMode != 0 ? numbered(3) : "");
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), c.oldMode != 0 ? 0 : -1);
      if (c.oldMode != 0) {
        EXPECT_EQ(st.st_mode & 0777, c.oldMode);
      }
    }
    const std::vector<std::string> left = support::listDirectory(dir.path());
    for (const std::string& name : left) {
      EXPECT_TRUE(name == "p.dat" || name == "p.dat.bak") << name << " was left";
    }
  }
}

// Whichever look at the file fails, a save that goes through gives the new
// file the old one's permissions: a look that fails is never taken for "no
// file", which would give the new file the default ones.
TEST(RecordFile, NoFailedLookLetsASaveLoseThePermissions) {
  for (std::size_t budget = 0;; ++budget) {
    SCOPED_TRACE(budget);
    support::TempDir dir;
    const std::string path = dir.file("p.dat");
    support::writeFile(path, numbered(3));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    bool saved = false;
    std::size_t failed = 0;
    {
      const InjectedFault fault("inspectPath", budget, 1);
      NewRecordFile f;
      saved = saveRecords(f, path, {recordOf(Producto(7, "siete", 7))}).ok();
      failed = fault.failed();
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << (saved ? "saved" : "not saved");
    if (failed == 0) break;  // every look has been made to fail once
  }
}

// Every open of a stock file is of the final target the links led to, and
// never follows a link: a link swapped into the file's place just before an
// open (in a shared folder another user could do it) never gets another file
// opened for writing, whatever it is.
TEST(RecordFile, ALinkSwappedInBeforeAnOpenIsNeverFollowed) {
  for (int swapAt = 1; swapAt <= 3; ++swapAt) {
    SCOPED_TRACE(swapAt);
    support::TempDir dir;
    const std::string path = dir.file("p.dat");
    const std::string victim = dir.file("victima");
    support::writeFile(path, numbered(3));
    support::writeFile(victim, "ajeno");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, victim.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
    int opens = 0;
    {
      const EveryCall swap([&](const char* name) {
        if (std::string(name) != "open" || ++opens != swapAt) return;
        std::remove(path.c_str());
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
      });
      NewRecordFile f;
      if (f.create(path, Backup::kKeep).ok()) {
        f.write(recordOf(Producto(7, "siete", 7)));
        f.commit();
      }
    }
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the other file was opened for writing";
    close(watch);
    EXPECT_EQ(support::readFile(victim), "ajeno");
  }
}

// A file replaced under its name by another program (renamed over it while
// it is open here, which only POSIX allows) is followed by the next lock: the change is made to the
// file now there.
TEST(RecordFile, LockFollowsAFileReplacedUnderItsName) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(1));
  RecordReader f;
  ASSERT_TRUE(f.open(path, Purpose::kUpdate).ok());
  support::writeFile(dir.file("new.dat"), bytesOf(Producto(8, "ocho", 8)));
  ASSERT_EQ(std::rename(dir.file("new.dat").c_str(), path.c_str()), 0);
  ASSERT_TRUE(f.lock(fs::LockKind::kExclusive).ok());
  Record r;
  ASSERT_EQ(readNext(f, &r), Read::kRecord);
  EXPECT_EQ(recordNumero(r), 8);
  EXPECT_TRUE(f.unlock().ok());
}

// A signal that ends the program may fall at any moment of a save, the
// moment the new file is created included: it never leaves the new file
// behind. A child saves over and over; the test ends it with SIGTERM at
// moments spread over the loop, then counts what is left.
TEST(RecordFile, SignalAtAnyMomentOfASaveLeavesNoTemporaryFile) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(2));
  support::terminateAtManyMoments(
      40, false,
      [&path](long i) {
        NewRecordFile f;
        if (f.create(path).ok() && i % 2 == 0) f.commit();
      },
      [&dir](int round) {
        EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"})
            << "round " << round;
      });
}

}  // namespace
}  // namespace stock
