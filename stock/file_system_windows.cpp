// The stock files' file-system operations on Windows. Files are opened with
// CreateFileW (names are UTF-8, as everywhere in the programs) and every
// sharing mode, so that another program can still read, write, or rename a
// new file over them; the descriptor on top is the C runtime's, in binary
// mode. Locks are LockFileEx over the whole file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "stock/file_system.h"
#include "windows/utf16.h"

namespace stock {
namespace fs {

const char kSeparators[] = "/\\";

namespace {

using utf16::narrow;
using utf16::widen;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Wraps an open handle in a descriptor; the handle is closed on failure.
Status adopt(HANDLE handle, int flags, int* fd) {
  const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (opened < 0) {
    CloseHandle(handle);
    return Status::failure(ERROR_TOO_MANY_OPEN_FILES);
  }
  *fd = opened;
  return Status();
}

// The C runtime's calls on descriptors set _doserrno to the system's error
// when a system call failed, and otherwise only errno: clear it before one.
void clearRuntimeError() { _doserrno = 0; }

// The failure the last C runtime call on a descriptor left, in the system's
// terms.
Status runtimeError() {
  if (_doserrno != 0) return Status::failure(_doserrno);
  switch (errno) {
    case ENOSPC:
      return Status::failure(ERROR_DISK_FULL);
    case EACCES:
      return Status::failure(ERROR_ACCESS_DENIED);
    case EBADF:
      return Status::failure(ERROR_INVALID_HANDLE);
    case EINVAL:
      return Status::failure(ERROR_INVALID_PARAMETER);
    default:
      return Status::failure(ERROR_GEN_FAILURE);
  }
}

unsigned int chunk(std::size_t size) {
  return size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
}

Status systemRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
  clearRuntimeError();
  const int n = _read(fd, buffer, chunk(size));
  if (n < 0) return runtimeError();
  *got = static_cast<std::size_t>(n);
  return Status();
}

Status systemWrite(int fd, const void* data, std::size_t size, std::size_t* written) {
  clearRuntimeError();
  const int n = _write(fd, data, chunk(size));
  if (n < 0) return runtimeError();
  *written = static_cast<std::size_t>(n);
  return Status();
}

Status systemSync(int fd) {
  clearRuntimeError();
  return _commit(fd) == 0 ? Status() : runtimeError();
}

// Durable once it returns: the rename is written through to the disk.
Status systemRename(const std::string& from, const std::string& to) {
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
             ? Status()
             : lastError();
}

}  // namespace

Status Status::failure(unsigned long code) { return Status(code != 0 ? code : ERROR_GEN_FAILURE); }

Status lastError() { return Status::failure(GetLastError()); }

Status notRegular(bool directory) {
  // What the system itself answers when a folder is opened as a file.
  return Status::failure(directory ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION);
}

Status noRoom() { return Status::failure(ERROR_DISK_FULL); }

bool isMissing(Status status) {
  return status.code() == ERROR_FILE_NOT_FOUND || status.code() == ERROR_PATH_NOT_FOUND;
}

bool isNoDirectory(Status status) { return isMissing(status); }

bool isDenied(Status status) {
  return status.code() == ERROR_ACCESS_DENIED || status.code() == ERROR_WRITE_PROTECT;
}

std::string describe(Status status) { return utf16::systemMessage(status.code()); }

SystemCalls& systemCalls() {
  static SystemCalls calls = {systemRead, systemWrite, systemSync, systemRename};
  return calls;
}

Status openRegular(const std::string& path, Access access, int* fd) {
  const DWORD desired = access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = access == Access::kAppend ? OPEN_ALWAYS : OPEN_EXISTING;
  const HANDLE handle = CreateFileW(widen(path).c_str(), desired, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  BY_HANDLE_FILE_INFORMATION info;
  Status why;
  if (GetFileType(handle) != FILE_TYPE_DISK)
    why = notRegular(false);
  else if (!GetFileInformationByHandle(handle, &info))
    why = lastError();
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    why = notRegular(true);
  if (!why.ok()) {
    CloseHandle(handle);
    return why;
  }
  int flags = access == Access::kRead ? _O_RDONLY : _O_RDWR;
  if (access == Access::kAppend) flags |= _O_APPEND;
  return adopt(handle, flags, fd);
}

Status seekTo(int fd, std::int64_t offset) {
  clearRuntimeError();
  const std::int64_t at = _lseeki64(fd, offset, SEEK_SET);
  if (at < 0) return runtimeError();
  return at == offset ? Status() : Status::failure(ERROR_SEEK);
}

Status fileSize(int fd, std::int64_t* size) {
  clearRuntimeError();
  const std::int64_t length = _filelengthi64(fd);
  if (length < 0) return runtimeError();
  *size = length;
  return Status();
}

Status truncateTo(int fd, std::int64_t size) {
  clearRuntimeError();
  return _chsize_s(fd, size) == 0 ? Status() : runtimeError();
}

Status closeFile(int fd) {
  clearRuntimeError();
  return _close(fd) == 0 ? Status() : runtimeError();
}

Status lockFile(int fd, LockKind kind) {
  OVERLAPPED whole = {};
  const DWORD flags = kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  return LockFileEx(handleOf(fd), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0 ? Status()
                                                                             : lastError();
}

Status unlockFile(int fd) {
  OVERLAPPED whole = {};
  return UnlockFileEx(handleOf(fd), 0, MAXDWORD, MAXDWORD, &whole) != 0 ? Status() : lastError();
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
    return isMissing(lastError()) ? Kind::kMissing : Kind::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kOther : Kind::kRegular;
}

Status mayWrite(const std::string& path) {
  const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  CloseHandle(handle);
  return Status();
}

// Symbolic links are rare on Windows (they need a privilege to make): a name
// is taken as it is.
std::string resolveLinks(const std::string& path) { return path; }

namespace {

// The temporary files this process has made and not yet renamed or removed,
// which Ctrl-C, Ctrl-Break or closing the console removes. The console calls
// its control handlers on a thread of their own: the list is guarded.
constexpr int kTemporarySlots = 4;
std::wstring temporaries[kTemporarySlots];
CRITICAL_SECTION temporariesLock;
bool handlerInstalled = false;

BOOL WINAPI removeOnControl(DWORD) {
  EnterCriticalSection(&temporariesLock);
  for (const std::wstring& path : temporaries)
    if (!path.empty()) DeleteFileW(path.c_str());
  LeaveCriticalSection(&temporariesLock);
  return FALSE;  // the other handlers run, then the default one ends the process
}

void armRemoval(const std::wstring& path) {
  if (!handlerInstalled) {
    InitializeCriticalSection(&temporariesLock);
    SetConsoleCtrlHandler(removeOnControl, TRUE);
    handlerInstalled = true;
  }
  EnterCriticalSection(&temporariesLock);
  for (std::wstring& slot : temporaries) {
    if (!slot.empty()) continue;
    slot = path;
    break;
  }
  LeaveCriticalSection(&temporariesLock);
}

void disarmRemoval(const std::wstring& path) {
  if (!handlerInstalled) return;
  EnterCriticalSection(&temporariesLock);
  for (std::wstring& slot : temporaries)
    if (slot == path) slot.clear();
  LeaveCriticalSection(&temporariesLock);
}

std::string directoryPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool lockWhole(HANDLE handle, DWORD flags) {
  OVERLAPPED whole = {};
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

}  // namespace

Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  static unsigned counter = 0;
  const unsigned long long seed = GetTickCount64() ^ (GetCurrentProcessId() * 2654435761ull);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%08llx", (seed + 7919ull * ++counter) & 0xffffffffull);
    const std::string name = temporaryName(target, unique);
    const std::wstring wide = widen(name);
    // CREATE_NEW fails when the name exists: the file is ours alone.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const Status failed = lastError();
      if (failed.code() == ERROR_FILE_EXISTS) continue;
      return failed;
    }
    armRemoval(wide);
    // Locked for as long as it is open here; a cleaner in another program
    // may have taken it in the moment before, and removed it: then it can no
    // longer be opened by its name, and another is made.
    if (!lockWhole(handle, LOCKFILE_EXCLUSIVE_LOCK)) {
      const Status failed = lastError();
      DeleteFileW(wide.c_str());
      CloseHandle(handle);
      disarmRemoval(wide);
      return failed;
    }
    int opened = -1;
    const Status adopted = adopt(handle, _O_RDWR, &opened);
    if (!adopted.ok()) {
      DeleteFileW(wide.c_str());
      disarmRemoval(wide);
      return adopted;
    }
    if (isFileAt(opened, name)) {
      *tempPath = name;
      *fd = opened;
      return Status();
    }
    DeleteFileW(wide.c_str());  // if it is still there under that name
    _close(opened);
    disarmRemoval(wide);
  }
  return Status::failure(ERROR_FILE_EXISTS);
}

void removeAbandonedTemporaries(const std::string& target) {
  const std::string dir = directoryPart(target);
  const std::string base = baseName(target);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(widen(temporaryName(target, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !isTemporaryName(name, base))
      continue;
    const std::wstring path = widen(dir + name);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) continue;
    // Its lock free: no live program is writing it.
    if (lockWhole(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY))
      DeleteFileW(path.c_str());  // gone once this handle closes
    CloseHandle(handle);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void removeTemporary(const std::string& tempPath) {
  const std::wstring wide = widen(tempPath);
  DeleteFileW(wide.c_str());
  disarmRemoval(wide);
}

Status replaceFile(const std::string& from, const std::string& to) {
  const std::wstring wideTo = widen(to);
  // A file its owner made read-only is never replaced.
  const DWORD attributes = GetFileAttributesW(wideTo.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return Status::failure(ERROR_ACCESS_DENIED);
  // A file cannot be renamed over while another handle has it open without
  // sharing its deletion, so the old file is locked to let a change under
  // way finish, then closed before the rename.
  const HANDLE old = CreateFileW(wideTo.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old != INVALID_HANDLE_VALUE) {
    lockWhole(old, LOCKFILE_EXCLUSIVE_LOCK);
    CloseHandle(old);
  }
  // Another program (a second stockdb listing it, an antivirus, an editor)
  // may hold the old file for a moment: try again for about two seconds.
  for (int attempt = 0;; ++attempt) {
    const Status renamed = systemCalls().rename(from, to);
    if (renamed.ok()) {
      disarmRemoval(widen(from));
      return renamed;
    }
    const DWORD error = static_cast<DWORD>(renamed.code());
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                      error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == 40) return renamed;
    Sleep(50);
  }
}

Status createAnonymous(int* fd) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0) return lastError();
  if (length > MAX_PATH) return Status::failure(ERROR_FILENAME_EXCED_RANGE);
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"ces", 0, name) == 0) return lastError();
  // Deleted by the system when the last handle closes, however the program
  // ends.
  const HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const Status failed = lastError();
    DeleteFileW(name);
    return failed;
  }
  return adopt(handle, _O_RDWR, fd);
}

}  // namespace fs
}  // namespace stock
