// What all four programs carry and do alike on Windows, run as built.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "testing/testing.h"
#include "testing/testing_windows.h"
#include "tests/programs.h"
#include "utf16/utf16.h"

namespace {

// A value of the version information's Spanish string table, or "" when
// the program has none.
std::wstring versionString(const std::vector<char>& info, const std::wstring& key) {
  const std::wstring path = L"\\StringFileInfo\\0C0A04B0\\" + key;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

// Each program tells the Explorer what it is: product, version (the
// project's), a description in Spanish, and the file's own name.
TEST(ProgramsOnWindows, CarryVersionInformation) {
  const std::wstring version = utf16::widen(CONSOLA_VERSION);
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const std::wstring path = support::nativePath(p.binary);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information, error " << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(versionString(info, L"ProductName"), L"consola-es");
    EXPECT_EQ(versionString(info, L"ProductVersion"), version);
    EXPECT_EQ(versionString(info, L"FileVersion"), version);
    EXPECT_EQ(versionString(info, L"OriginalFilename"), utf16::widen(p.name) + L".exe");
    EXPECT_NE(versionString(info, L"FileDescription"), L"");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, CONSOLA_VERSION);

    // The resource itself is in Spanish, as its strings are.
    const HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    EXPECT_NE(FindResourceExW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1),
                              MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN)),
              nullptr);
    FreeLibrary(module);
  }
}

// Each program carries the manifest that makes UTF-8 its code page, runs
// it with the user's own rights and lets it take long paths.
TEST(ProgramsOnWindows, CarryTheirManifest) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const HMODULE module =
        LoadLibraryExW(support::nativePath(p.binary).c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    const HGLOBAL loaded = LoadResource(module, found);
    ASSERT_NE(loaded, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                               SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
  }
}

// "/?" is how Windows users ask a console program for help: the same text
// as --help.
TEST(ProgramsOnWindows, SlashQuestionMarkAsksForHelp) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    support::TempDir dir;
    const auto help = support::runCommand({p.binary, "--help"}, "", dir.path());
    const auto slash = support::runCommand({p.binary, "/?"}, "", dir.path());
    ASSERT_FALSE(slash.timedOut);
    EXPECT_EQ(slash.exitStatus, 0);
    EXPECT_EQ(slash.output, help.output);
    EXPECT_EQ(slash.errors, "");
    EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
