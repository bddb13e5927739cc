// The two stock programs that replace a file, stockinit and stockdb's
// closing copy, against what only a POSIX system lets a test set up: files
// and folders of a user without privileges, read-only files, root.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stockdb/stock_menu.h"
#include "stockinit/initializer.h"
#include "testing/stock_testing.h"
#include "testing/stockdb_testing.h"
#include "testing/testing_posix.h"

namespace {

using stock::Producto;
using stock_testing::bytesOf;
using stockdb_testing::kAskDesc;
using stockdb_testing::kAskNumber;
using stockdb_testing::kAskStock;
using stockdb_testing::kDone;

// Both programs that replace a stock file, as the tests below drive them in
// a directory: stockinit making Productos.dat, and stockdb's closing copy
// making Productos2.dat from a data file of one product.
struct Saver {
  const char* name;
  const char* file;        // the file it replaces
  std::string newBytes;    // what that file holds after a save
  std::string cannotSave;  // what it says when it may not replace it
  // Runs it in `dir`; its exit status and transcript, and what it wrote on
  // standard error.
  struct Ran {
    int status;
    std::string transcript;
    std::string errors;
  };
  Ran (*run)(const std::string& dir);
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
       return Saver::Ran{status, out.str(), err.str()};
     }},
    {"stockdb", "Productos2.dat", bytesOf(Producto(5, "dato", 2)),
     "No se ha podido guardar el fichero Productos2.dat.\n",
     [](const std::string& dir) {
       std::istringstream in("6\n");
       std::ostringstream out, err;
       const int status = stockdb::runStockDb(in, out, err, support::recordingScreen(out),
                                              {dir + "/Productos.dat", dir + "/Productos2.dat"});
       return Saver::Ran{status, out.str(), err.str()};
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
      const auto [status, transcript, errors] = run(path);
      return std::to_string(status) + "\n" + transcript + errors;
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
  EXPECT_NE(result.find(GetParam().cannotSave), std::string::npos) << result;
  EXPECT_EQ(support::readFile(target()), kOld);
  EXPECT_EQ(support::listDirectory(dir.path()), files()) << "nothing else is left behind";
}

// Not even root replaces a file nobody may write: a rule of the program's,
// said as such.
TEST_P(Replacing, ReadOnlyFileIsNeverReplacedEvenByRoot) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "root's own rule: another user is denied first";
  ASSERT_EQ(chmod(target().c_str(), 0444), 0);
  const auto [status, transcript, errors] = GetParam().run(dir.path());
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(endsWith(errors, ": El fichero es de solo lectura\n")) << errors;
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
  EXPECT_EQ(GetParam().run(dir.path()).status, 0);
  EXPECT_EQ(support::readFile(target()), GetParam().newBytes);
  struct stat st {};
  ASSERT_EQ(stat(target().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// In a folder the user may not write, no new file can be made beside the
// old one: the save is refused before anything is made, even when the file
// itself may be written, and standard error names the folder and why. In a
// sticky folder that is not the user's, another user's file may not be
// replaced: the same refusal, before anything is made (no name is left that
// the user could not remove).
TEST_P(Replacing, FolderThatForbidsTheReplacementRefusesTheSave) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "another user's file needs root to be made";
  const std::string folder = dir.path();
  const std::string file = GetParam().file;
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t fileOwner;
    std::string said;
  } cases[] = {
      {"a folder that may not be written", 0555, support::kUnprivileged,
       ": no se pueden crear ficheros en esta carpeta (permiso denegado); " + file +
           " no se ha modificado\n"},
      {"another user's file in a sticky folder", 01777, 0,
       ": en esta carpeta compartida no se pueden sustituir ficheros de otro usuario "
       "(operación no permitida); " +
           file + " no se ha modificado\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_EQ(chown(target().c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chmod(target().c_str(), 0666), 0);
    const ino_t inode = inodeOf(target());
    const std::string result = runUnprivileged();
    EXPECT_EQ(result.substr(0, 2), "1\n");
    EXPECT_TRUE(endsWith(result, GetParam().cannotSave + GetParam().name + ": " + folder + c.said))
        << result;
    EXPECT_EQ(support::readFile(target()), kOld);
    EXPECT_EQ(inodeOf(target()), inode);
    EXPECT_EQ(support::listDirectory(folder), files()) << "nothing is made";
  }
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

// Another file mounted over the file a save replaces, or over its backup
// (a bind mount, as a container's volume -v /srv/Productos.dat:/app/...):
// no rename can replace it, so the save is refused before anything is
// asked or touched, naming it, and the previous backup stays.
TEST_P(Replacing, AFileMountedOverAStockFileIsRefusedBeforeAnything) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "only root may mount a file";
  const std::string mounted = bytesOf(Producto(3, "montado", 3));
  const std::string older = bytesOf(Producto(9, "anterior", 9));
  std::vector<std::string> names{GetParam().file};
  if (std::string(GetParam().name) == "stockinit") names.push_back("Productos.dat.bak");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    support::TempDir elsewhere;
    support::writeFile(elsewhere.file("volume"), mounted);
    const std::string over = dir.file(name);
    if (name != GetParam().file) support::writeFile(over, older);
    support::writeFile(target(), kOld);
    const auto before = support::listDirectory(dir.path());
    // In a mount namespace of its own, gone with the child. Where one
    // cannot be made private (in a chroot "/" is no mount point, and the
    // system refuses), a mount would leak into the machine's: skipped.
    const std::string kCannot = "skip: ";
    const std::string result = support::inChild([&] {
      if (unshare(CLONE_NEWNS) != 0)
        return kCannot + "no mount namespace of its own: " + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kCannot + "the mounts cannot be made private (\"/\" is no mount point in a " +
               "chroot): " + std::strerror(errno);
      if (mount(elsewhere.file("volume").c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
      const auto [status, transcript, errors] = GetParam().run(dir.path());
      return std::to_string(status) + "\n" + transcript + errors;
    });
    if (result.rfind(kCannot, 0) == 0) GTEST_SKIP() << result.substr(kCannot.size());
    EXPECT_EQ(result.substr(0, 2), "1\n");
    EXPECT_TRUE(endsWith(result, GetParam().cannotSave + GetParam().name + ": " + over +
                                     ": Es un punto de montaje (otro fichero montado en su "
                                     "lugar), y no se puede sustituir\n"))
        << result;
    if (std::string(GetParam().name) == "stockinit") {
      EXPECT_EQ(result.find("Introduce"), std::string::npos) << "nothing is asked";
    }
    EXPECT_EQ(support::readFile(target()), kOld);
    EXPECT_EQ(support::readFile(elsewhere.file("volume")), mounted);
    if (name != GetParam().file) {
      EXPECT_EQ(support::readFile(over), older);
    }
    EXPECT_EQ(support::listDirectory(dir.path()), before) << "nothing is made";
  }
}

// A file this user may write but neither read nor link (another user's,
// mode 0662, in the user's own folder): its contents could not be kept as
// the backup, so stockinit says so before its first question.
TEST(InitializerRefusals, AFileThatCannotBeKeptAsTheBackupIsRefusedFirst) {
  if (!support::runningAsRoot()) GTEST_SKIP() << "another user's file needs root to be made";
  support::TempDir dir;
  const std::string path = dir.file("Productos.dat");
  const std::string old = bytesOf(Producto(1, "viejo", 1));
  support::writeFile(path, old);
  ASSERT_EQ(chmod(path.c_str(), 0662), 0);
  support::giveToUnprivileged(dir.path());
  const std::string result = support::unprivileged([path] {
    std::istringstream in("7 nuevo 1\n0\n");
    std::ostringstream out, err;
    const int status = stockinit::runInitializer(in, out, err, support::recordingScreen(out), path);
    return std::to_string(status) + "\n" + out.str() + err.str();
  });
  EXPECT_EQ(result, "1\nNo se puede crear el fichero Productos.dat.\nstockinit: " + path +
                        ": No se puede leer, y su contenido no se podría guardar como copia de "
                        "seguridad\n");
  EXPECT_EQ(support::readFile(path), old);
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Replacing, testing::ValuesIn(kSavers),
                         [](const testing::TestParamInfo<Saver>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
