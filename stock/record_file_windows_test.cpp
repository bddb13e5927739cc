// The record files against what only Windows has: a file held open by another
// program in a way that stops a plain rename over it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "stock/file_system_platform.h"
#include "stock/record_file.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"
#include "utf16/utf16.h"

namespace stock {
namespace {

using namespace stock_testing;

// The reasons a user meets with these files are the programs' own Spanish
// words whatever the system's language; any other is the system's own.
TEST(Describe, ReasonsInSpanishWhateverTheLanguage) {
  const struct {
    DWORD code;
    const char* text;
  } reasons[] = {
      {ERROR_FILE_NOT_FOUND, "No existe el fichero"},
      {ERROR_PATH_NOT_FOUND, "No existe la carpeta"},
      {ERROR_ACCESS_DENIED, "Acceso denegado"},
      {ERROR_SHARING_VIOLATION, "Otro programa está usando el fichero"},
      {ERROR_LOCK_VIOLATION, "Otro programa ha bloqueado una parte del fichero"},
      {ERROR_DISK_FULL, "No queda espacio en el disco"},
      {ERROR_HANDLE_DISK_FULL, "No queda espacio en el disco"},
      {ERROR_WRITE_PROTECT, "El disco está protegido contra escritura"},
      {ERROR_GEN_FAILURE, "Error de entrada/salida"},
      {ERROR_FILENAME_EXCED_RANGE, "El nombre es demasiado largo"},
      {ERROR_TOO_MANY_OPEN_FILES, "Hay demasiados ficheros abiertos"},
      {ERROR_INVALID_FUNCTION, "No es un fichero normal"},
  };
  for (const auto& r : reasons)
    EXPECT_EQ(fs::describe(fs::Status::failure(r.code)), r.text) << r.code;
  // Anything else: the system's words.
  EXPECT_EQ(fs::describe(fs::Status::failure(ERROR_NOT_ENOUGH_MEMORY)),
            utf16::systemMessage(ERROR_NOT_ENOUGH_MEMORY));
}

// Another program (an editor, an antivirus) holds Productos.dat open for
// four seconds without sharing its deletion. With POSIX semantics the save
// replaces the name at once and the holder goes on with the old file; where
// the system has them not, the rename is tried for about two seconds and
// the save fails. Either way the file is whole: the old contents or the new.
TEST(RecordFile, ASaveWhileAnotherProgramHoldsTheFileOpen) {
  support::TempDir dir;
  const std::string path = dir.file("Productos.dat");
  const std::string old = numbered(3);
  const std::string fresh = bytesOf(Producto(7, "nuevo", 7));
  support::writeFile(path, old);
  const HANDLE held =
      CreateFileW(utf16::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread holder([held] {
    Sleep(4000);
    CloseHandle(held);
  });
  NewRecordFile f;
  ASSERT_TRUE(f.create(path).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(7, "nuevo", 7))).ok());
  const unsigned long before = fs::platform::renamesWithPosixSemantics();
  const auto start = std::chrono::steady_clock::now();
  const bool saved = f.commit().ok();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  holder.join();
  const bool posix = fs::platform::renamesWithPosixSemantics() > before;
  RecordProperty("rename", posix ? "POSIX semantics" : "MoveFileExW, tried again");
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("rename: %s; the save took %.2f s and %s\n",
              posix ? "POSIX semantics" : "MoveFileExW, tried again", seconds,
              saved ? "succeeded" : "failed");
  const std::string now = support::readFile(path);
  EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
  if (posix) {
    EXPECT_TRUE(saved);
    EXPECT_EQ(now, fresh);
    EXPECT_LT(seconds, 1.0);  // nothing to wait for
  } else {
    EXPECT_FALSE(saved);
    EXPECT_EQ(now, old);
  }
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
}

// Held without delete sharing, a file cannot have a backup made of it: the
// backup's link, another name of the same file, could be neither renamed
// into place nor removed. Such a save is tried for about two seconds, then
// fails before it makes anything, saying that another program uses the file;
// the file and its backup stay as they were, and nothing else is left.
TEST(RecordFile, ASaveWithABackupOfAFileHeldWithoutDeleteSharingLeavesNothing) {
  support::TempDir dir;
  const std::string path = dir.file("Productos.dat");
  const std::string old = numbered(3);
  const std::string older = numbered(1);
  support::writeFile(path, old);
  support::writeFile(path + ".bak", older);
  const HANDLE held =
      CreateFileW(utf16::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  NewRecordFile f;
  ASSERT_TRUE(f.create(path, Backup::kKeep).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(7, "nuevo", 7))).ok());
  const fs::Status committed = f.commit();
  CloseHandle(held);
  EXPECT_EQ(committed.code(), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(fs::describe(committed), "Otro programa está usando el fichero");
  EXPECT_NE(committed.stage(), fs::Status::Stage::kMakingDurable);
  EXPECT_EQ(support::readFile(path), old);
  EXPECT_EQ(support::readFile(path + ".bak"), older);
  EXPECT_EQ(support::listDirectory(dir.path()),
            (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
}

}  // namespace
}  // namespace stock
