// The stock files' file-system operations on Windows. Files are opened with
// CreateFileW (names are UTF-8, as everywhere in the programs) and every
// sharing mode, so that another program can still read, write, or rename a
// new file over them; the descriptor on top is the C runtime's, in binary
// mode. Locks are LockFileEx over the whole file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "stock/file_system.h"

namespace stock {
namespace fs {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Wraps an open handle in a descriptor; the handle is closed on failure.
OpenResult adopt(HANDLE handle, int flags, int* fd) {
  const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (opened < 0) {
    CloseHandle(handle);
    return OpenResult::kError;
  }
  *fd = opened;
  return OpenResult::kOpened;
}

}  // namespace

OpenResult openRegular(const std::string& path, Access access, int* fd) {
  const DWORD desired = access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = access == Access::kAppend ? OPEN_ALWAYS : OPEN_EXISTING;
  const HANDLE handle = CreateFileW(widen(path).c_str(), desired, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return isMissing(GetLastError()) ? OpenResult::kNotFound : OpenResult::kError;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return OpenResult::kError;
  }
  int flags = access == Access::kRead ? _O_RDONLY : _O_RDWR;
  if (access == Access::kAppend) flags |= _O_APPEND;
  return adopt(handle, flags, fd);
}

std::int64_t readSome(int fd, void* buffer, std::size_t size) {
  return _read(fd, buffer, size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size));
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const int n = _write(fd, p + done, left > INT_MAX ? INT_MAX : static_cast<unsigned int>(left));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done == size;
}

bool seekTo(int fd, std::int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }

std::int64_t fileSize(int fd) { return _filelengthi64(fd); }

bool truncateTo(int fd, std::int64_t size) { return _chsize_s(fd, size) == 0; }

bool syncFile(int fd) { return _commit(fd) == 0; }

bool closeFile(int fd) { return _close(fd) == 0; }

bool lockFile(int fd, LockKind kind) {
  OVERLAPPED whole = {};
  const DWORD flags = kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  return LockFileEx(handleOf(fd), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

bool unlockFile(int fd) {
  OVERLAPPED whole = {};
  return UnlockFileEx(handleOf(fd), 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

bool isFileAt(int fd, const std::string& path) {
  const HANDLE named = CreateFileW(widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(handleOf(fd), &a) &&
                    GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

Kind kindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return isMissing(GetLastError()) ? Kind::kMissing : Kind::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kOther : Kind::kRegular;
}

// Symbolic links are rare on Windows (they need a privilege to make): a name
// is taken as it is.
std::string resolveLinks(const std::string& path) { return path; }

OpenResult createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  static unsigned counter = 0;
  const unsigned long long seed = GetTickCount64() ^ (GetCurrentProcessId() * 2654435761ull);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08llx",
                  (seed + 7919ull * ++counter) & 0xffffffffull);
    const std::string name = target + suffix;
    // CREATE_NEW fails when the name exists: the file is ours alone.
    const HANDLE handle = CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      return isMissing(error) ? OpenResult::kNotFound : OpenResult::kError;
    }
    const OpenResult result = adopt(handle, _O_RDWR, fd);
    if (result == OpenResult::kOpened) *tempPath = name;
    return result;
  }
  return OpenResult::kError;
}

bool replaceFile(const std::string& from, const std::string& to) {
  // A file cannot be renamed over while it is open here, so the old file is
  // locked to let a change under way finish, then closed before the rename.
  const HANDLE old = CreateFileW(widen(to).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old != INVALID_HANDLE_VALUE) {
    OVERLAPPED whole = {};
    LockFileEx(old, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(old);
  }
  // Durable once it returns: the rename is written through to the disk.
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

namespace {

wchar_t interruptPath[MAX_PATH * 4];

BOOL WINAPI removeOnControl(DWORD) {
  DeleteFileW(interruptPath);
  return FALSE;  // then the default handling ends the process
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  keepOnInterrupt();
  const std::wstring wide = widen(path);
  if (wide.size() >= sizeof interruptPath / sizeof interruptPath[0]) return;
  wide.copy(interruptPath, wide.size());
  interruptPath[wide.size()] = L'\0';
  SetConsoleCtrlHandler(removeOnControl, TRUE);
}

void keepOnInterrupt() { SetConsoleCtrlHandler(removeOnControl, FALSE); }

}  // namespace fs
}  // namespace stock
