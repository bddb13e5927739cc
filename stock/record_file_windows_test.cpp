// The record files against what only Windows has: a file held open by another
// program in a way that stops a plain rename over it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <chrono>
#include <string>
#include <thread>

#include "safe_save/file_system_platform.h"
#include "stock/record_file.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"
#include "testing/testing_windows.h"
#include "utf16/utf16.h"

namespace stock {
namespace {

using namespace stock_testing;

// The reasons a user meets with these files and the standard streams are
// the programs' own Spanish words whatever the system's language, and a
// failure POSIX has too reads as it does there (the same words as
// Describe.ReasonsInSpanishWhateverTheLocale gives errno's); any other is
// the system's own.
TEST(Describe, ReasonsInSpanishWhateverTheLanguage) {
  const struct {
    DWORD code;
    const char* text;
  } reasons[] = {
      {ERROR_FILE_NOT_FOUND, "No existe el fichero o la carpeta"},
      {ERROR_PATH_NOT_FOUND, "No existe el fichero o la carpeta"},
      {ERROR_ACCESS_DENIED, "Permiso denegado"},
      {ERROR_DISK_FULL, "No queda espacio en el dispositivo"},
      {ERROR_HANDLE_DISK_FULL, "No queda espacio en el dispositivo"},
      {ERROR_WRITE_PROTECT, "El sistema de ficheros es de solo lectura"},
      {ERROR_GEN_FAILURE, "Error de entrada/salida"},
      {ERROR_FILENAME_EXCED_RANGE, "El nombre es demasiado largo"},
      {ERROR_TOO_MANY_OPEN_FILES, "Hay demasiados ficheros abiertos"},
      {ERROR_INVALID_FUNCTION, "No es un fichero normal"},
      {ERROR_DIRECTORY, "Es una carpeta"},
      // Standard output closed, or its reader gone.
      {ERROR_INVALID_HANDLE, "El descriptor de fichero no es válido"},
      {ERROR_NO_DATA, "La tubería está rota"},
      {ERROR_PIPE_NOT_CONNECTED, "La tubería está rota"},
      {ERROR_BROKEN_PIPE, "La tubería está rota"},
      {ERROR_NOT_SUPPORTED, "El sistema de ficheros no admite esta operación"},
      {1295, "Se ha superado la cuota de disco"},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_CANT_RESOLVE_FILENAME, "Hay demasiados niveles de enlaces simbólicos"},
      // Only on Windows.
      {ERROR_SHARING_VIOLATION, "Otro programa está usando el fichero"},
      {ERROR_LOCK_VIOLATION, "Otro programa ha bloqueado una parte del fichero"},
      {ERROR_INVALID_NAME, "El nombre no es válido"},
      {ERROR_NETNAME_DELETED, "El recurso de red ya no está disponible"},
  };
  for (const auto& r : reasons)
    EXPECT_EQ(fs::describe(fs::Status::failure(r.code)), r.text) << r.code;
  // Anything else: the system's words.
  EXPECT_EQ(fs::describe(fs::Status::failure(ERROR_INVALID_EXE_SIGNATURE)),
            utf16::systemMessage(ERROR_INVALID_EXE_SIGNATURE));
}

// Another program (an editor, an antivirus, a viewer) holds Productos.dat
// open, in whatever way it shares it, while a save with a backup begins or
// ends. The save waits for about two seconds: a file let go meanwhile is
// saved; one held longer is refused before anything is made, saying that
// another program uses the file, with the file, its backup and the folder
// as they were.
TEST(RecordFile, ASaveWaitsForAFileAnotherProgramHolds) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* name;
    DWORD sharing;
    bool atCommit;  // held from the commit on, not from the start
    bool letGo;     // let go once the save has been refused twice, else held
  } cases[] = {
      {"shared for reading only, a moment", FILE_SHARE_READ, false, true},
      {"shared for reading only, throughout", FILE_SHARE_READ, false, false},
      {"shared but for deletion, a moment", FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
      {"shared but for deletion, throughout", FILE_SHARE_READ | FILE_SHARE_WRITE, true, false},
      {"shared in every way, a moment", kShareAll, true, true},
      {"shared in every way, throughout", kShareAll, true, false},
      {"shared in every way, from the start", kShareAll, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    const std::string path = dir.file("Productos.dat");
    const std::string old = numbered(3);
    const std::string older = numbered(1);
    const std::string fresh = bytesOf(Producto(7, "nuevo", 7));
    support::writeFile(path, old);
    support::writeFile(path + ".bak", older);
    HANDLE held = INVALID_HANDLE_VALUE;
    int refused = 0;
    auto hold = [&] {
      held = CreateFileW(utf16::widen(path).c_str(), GENERIC_READ, c.sharing, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      refused = 0;
    };
    // Let go at the save's third opening of a file since it was held: the
    // two before were refused (each holding shares what the openings
    // before it ask for).
    const stock_testing::EveryCall letGo([&](const char* name) {
      if (!c.letGo || held == INVALID_HANDLE_VALUE || std::string(name) != "open") return;
      if (++refused == 3) {
        CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
      }
    });
    if (!c.atCommit) hold();
    NewRecordFile f;
    fs::Status status = f.create(path, Backup::kKeep);
    if (status.ok()) status = f.write(recordOf(Producto(7, "nuevo", 7)));
    if (c.atCommit) hold();
    const auto start = std::chrono::steady_clock::now();
    if (status.ok()) status = f.commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (c.letGo) {
      EXPECT_GE(refused, 3) << "never let go";
      EXPECT_TRUE(status.ok()) << fs::describe(status);
      EXPECT_EQ(support::readFile(path), fresh);
      EXPECT_EQ(support::readFile(path + ".bak"), old);
    } else {
      EXPECT_EQ(status.code(), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
      EXPECT_EQ(fs::describe(status), "Otro programa está usando el fichero");
      EXPECT_NE(status.stage(), fs::Status::Stage::kMakingDurable);
      if (c.atCommit) {  // else refused at the create
        EXPECT_GT(seconds, 1.5) << "not waited for";
      }
      EXPECT_EQ(support::readFile(path), old);
      EXPECT_EQ(support::readFile(path + ".bak"), older);
    }
    EXPECT_EQ(support::listDirectory(dir.path()),
              (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
  }
}

// While a save is under way its folder keeps its name: the folder cannot be
// renamed from under it, so the new file replaces the old one in the
// folder the user was told of. Once the save ends, it can be again.
TEST(RecordFile, AFolderWithASaveUnderWayKeepsItsName) {
  if (support::underWine())
    GTEST_SKIP() << "Wine renames a folder whatever the sharing of the handles open on it";
  support::TempDir dir;
  const std::string folder = dir.file("datos"), moved = dir.file("movida");
  ASSERT_TRUE(CreateDirectoryW(utf16::widen(folder).c_str(), nullptr));
  const std::string path = folder + "\\Productos.dat";
  support::writeFile(path, bytesOf(Producto(1, "viejo", 1)));
  NewRecordFile f;
  ASSERT_TRUE(f.create(path, Backup::kKeep).ok());
  EXPECT_FALSE(MoveFileW(utf16::widen(folder).c_str(), utf16::widen(moved).c_str()));
  ASSERT_TRUE(f.write(recordOf(Producto(2, "nuevo", 2))).ok());
  ASSERT_TRUE(f.commit().ok());
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(2, "nuevo", 2)));
  EXPECT_TRUE(MoveFileW(utf16::widen(folder).c_str(), utf16::widen(moved).c_str()));
}

namespace {
// The access list of the file at `path` in SDDL ("D:P(A;;FA;;;WD)..."):
// "" when it cannot be told.
std::string accessListOf(const std::string& path) {
  DWORD needed = 0;
  GetFileSecurityW(utf16::widen(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::string sd(needed, '\0');
  if (needed == 0 || !GetFileSecurityW(utf16::widen(path).c_str(), DACL_SECURITY_INFORMATION,
                                       &sd[0], needed, &needed))
    return "";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          &sd[0], SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return "";
  const std::string list = utf16::narrow(text);
  LocalFree(text);
  return list;
}
}  // namespace

// A file with an access list of its own (protected from its folder's:
// everyone may read and write it, the folder's users only read) keeps it
// when a save replaces it, and its backup keeps it too.
TEST(RecordFile, NewFileKeepsTheOldFilesAccessList) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, bytesOf(Producto(1, "uno", 1)));
  PSECURITY_DESCRIPTOR own = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)",
                                                                   SDDL_REVISION_1, &own, nullptr));
  const BOOL set = SetFileSecurityW(utf16::widen(path).c_str(), DACL_SECURITY_INFORMATION, own);
  LocalFree(own);
  ASSERT_TRUE(set);
  const std::string before = accessListOf(path);
  if (before.rfind("D:P", 0) != 0)
    GTEST_SKIP() << "this file system keeps no access list (" << before << ")";
  NewRecordFile f;
  ASSERT_TRUE(f.create(path, Backup::kKeep).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(2, "dos", 2))).ok());
  ASSERT_TRUE(f.commit().ok());
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(2, "dos", 2)));
  EXPECT_EQ(accessListOf(path), before);
  EXPECT_EQ(accessListOf(path + ".bak"), before);
}

}  // namespace
}  // namespace stock
