// stockinit's save stopped between its steps on Windows: at each system call
// it makes, in turn, a process running it ends at once (TerminateProcess, as
// the Task Manager ends a program). After each, Productos.dat holds its old
// or its new contents; the contents being replaced are under Productos.dat
// or Productos.dat.bak; no other name changed; and the next save leaves
// nothing but the stock files behind.
//
// The process stopped is this test program itself, started again with the
// step to stop at in its environment (SaveStepsChild.Run below).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "stock/temporary_file.h"
#include "stockinit/initializer.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"
#include "utf16/utf16.h"

namespace {

using stock::Producto;
using stock_testing::bytesOf;
namespace fs = stock::fs;

const std::string kOlder = bytesOf(Producto(9, "anterior", 9));
const std::string kOld = bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 2)});
const std::string kNew = bytesOf({Producto(7, "siete", 7), Producto(8, "ocho", 8)});
const char kScript[] = "7 siete 7\n8 ocho 8\n0\n";
// The folder, the call to end at (0: none) and where to write how many
// calls the save made, for the child.
const char kDirVariable[] = "CONSOLA_STEPS_DIR";
const char kStepVariable[] = "CONSOLA_STEPS_AT";
const char kCountVariable[] = "CONSOLA_STEPS_COUNT";

int save(const std::string& dir) {
  std::istringstream in(kScript);
  std::ostringstream out, err;
  return stockinit::runInitializer(in, out, err, support::recordingScreen(out),
                                   dir + "/Productos.dat");
}

// Started by the test below: saves in the folder it is given, ending at once
// at the call it is given, and writes how many calls the save made.
TEST(SaveStepsChild, Run) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "only run by SaveSteps.StockinitEndedAtEachCall";
  const long at = std::atol(std::getenv(kStepVariable));
  long calls = 0;
  int status = 0;
  {
    const stock_testing::EveryCall hook([&](const char*) {
      if (++calls == at) TerminateProcess(GetCurrentProcess(), 137);
    });
    status = save(dir);
  }
  support::writeFile(std::getenv(kCountVariable), std::to_string(calls));
  EXPECT_EQ(status, 0);
}

std::string thisProgram() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return utf16::narrow(std::wstring(path, length).c_str());
}

std::optional<std::string> contentsOf(const std::string& path) {
  if (GetFileAttributesW(utf16::widen(path).c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return support::readFile(path);
}

// Lays the folder out: the data file, its backup, another program's file.
void lay(const std::string& dir) {
  support::writeFile(dir + "/Productos.dat", kOld);
  support::writeFile(dir + "/Productos.dat.bak", kOlder);
  support::writeFile(dir + "/otro.txt", "de otro programa");
}

// Runs the child in `dir`, ending at call `at`: its exit status and how many
// calls it made (when it got to the end).
std::pair<int, long> runChild(const std::string& dir, long at, const std::string& countFile) {
  std::remove(countFile.c_str());
  SetEnvironmentVariableW(utf16::widen(kDirVariable).c_str(), utf16::widen(dir).c_str());
  SetEnvironmentVariableW(utf16::widen(kStepVariable).c_str(),
                          utf16::widen(std::to_string(at)).c_str());
  SetEnvironmentVariableW(utf16::widen(kCountVariable).c_str(), utf16::widen(countFile).c_str());
  const auto result =
      support::runCommand({thisProgram(), "--gtest_filter=SaveStepsChild.Run"}, "", dir);
  SetEnvironmentVariableW(utf16::widen(kDirVariable).c_str(), nullptr);
  const std::optional<std::string> count = contentsOf(countFile);
  return {result.exitStatus, count ? std::atol(count->c_str()) : -1};
}

TEST(SaveSteps, StockinitEndedAtEachCall) {
  support::TempDir base;
  const std::string dir = base.file("tienda");
  const std::string countFile = base.file("llamadas");
  CreateDirectoryW(utf16::widen(dir).c_str(), nullptr);
  lay(dir);
  const auto [status, steps] = runChild(dir, 0, countFile);
  ASSERT_EQ(status, 0);
  ASSERT_GT(steps, 0);
  for (long at = 1; at <= steps; ++at) {
    SCOPED_TRACE("call " + std::to_string(at) + " of " + std::to_string(steps));
    for (const std::string& name : support::listDirectory(dir))
      DeleteFileW(utf16::widen(dir + "/" + name).c_str());
    lay(dir);
    EXPECT_EQ(runChild(dir, at, countFile).first, 137);
    const auto data = contentsOf(dir + "/Productos.dat");
    const auto backup = contentsOf(dir + "/Productos.dat.bak");
    if (data == kNew) {
      EXPECT_EQ(backup, kOld);
    } else {
      EXPECT_EQ(data, kOld) << (data ? data->size() : 0) << " bytes";
      EXPECT_TRUE(backup == kOlder || backup == kOld);
    }
    for (const std::string& name : support::listDirectory(dir)) {
      const bool stock = name == "Productos.dat" || name == "Productos.dat.bak" ||
                         fs::isTemporaryName(name, "Productos.dat") ||
                         fs::isTemporaryName(name, "Productos.dat.bak");
      EXPECT_TRUE(stock || name == "otro.txt") << name;
    }
    EXPECT_EQ(support::readFile(dir + "/otro.txt"), "de otro programa");
    // The next save sweeps what the end left.
    EXPECT_EQ(save(dir), 0);
    EXPECT_EQ(support::listDirectory(dir),
              (std::vector<std::string>{"Productos.dat", "Productos.dat.bak", "otro.txt"}));
    if (HasFailure()) return;
  }
  std::printf("stockinit's save, %ld calls: ended at each\n", steps);
}

}  // namespace
