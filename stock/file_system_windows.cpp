// The stock files' file-system operations on Windows. Files are opened with
// CreateFileW (names are UTF-8, as everywhere in the programs) and every
// sharing mode, so that another program can still read, write, or rename a
// new file over them; the descriptor on top is the C runtime's, in binary
// mode. Locks are LockFileEx over the whole file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stock/file_system.h"
#include "utf16/utf16.h"

namespace stock {
namespace fs {

const char kSeparators[] = "/\\";

namespace {

using utf16::narrow;
using utf16::widen;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How many renames were made with POSIX semantics (see renamesWithPosixSemantics).
std::atomic<unsigned long> posixRenames{0};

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

// Renames `from` over `to` with POSIX semantics (Windows 10 1607 and
// later): the name is replaced even while other programs hold the old file
// open, as a rename does on POSIX systems, and they go on reading the old
// file. False, with the system's error set, where the system or the file
// system does not offer it.
bool renameWithPosixSemantics(const std::wstring& from, const std::wstring& to) {
  // Not in every SDK's headers: FileRenameInfoEx and its flags.
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  const HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // FILE_RENAME_INFO with its name after it; the first member is the flags
  // (a union with ReplaceIfExists in newer headers).
  const std::size_t nameBytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(info, &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, to.data(), nameBytes);
  const BOOL renamed =
      SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return renamed != 0;
}

// Replaces `to` with `from`: with POSIX semantics where the system has them,
// else with MoveFileExW, which fails while another program holds `to` open
// without sharing its deletion. Durable once it returns.
Status systemRename(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = widen(from), wideTo = widen(to);
  if (renameWithPosixSemantics(wideFrom, wideTo)) {
    posixRenames.fetch_add(1);
    return Status();
  }
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
             ? Status()
             : lastError();
}

// A file with the read-only attribute is never changed. Windows itself
// refuses to open it for writing, administrators included; the attribute is
// checked all the same where the system lets a write open through (Wine run
// by root).
Status refuseReadOnly(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? Status::failure(ERROR_ACCESS_DENIED)
                                                     : Status();
}

}  // namespace

unsigned long renamesWithPosixSemantics() { return posixRenames.load(); }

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

namespace {
// The reasons a user can meet with the stock files, in the programs' own
// Spanish whatever the system's language, the same ideas as on POSIX.
const char* reasonInSpanish(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "No existe el fichero";
    case ERROR_PATH_NOT_FOUND:
      return "No existe la carpeta";
    case ERROR_ACCESS_DENIED:
      return "Acceso denegado";
    case ERROR_SHARING_VIOLATION:
      return "Otro programa está usando el fichero";
    case ERROR_LOCK_VIOLATION:
      return "Otro programa ha bloqueado una parte del fichero";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No queda espacio en el disco";
    case ERROR_WRITE_PROTECT:
      return "El disco está protegido contra escritura";
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return "Error de entrada/salida";
    case ERROR_FILENAME_EXCED_RANGE:
      return "El nombre es demasiado largo";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Hay demasiados ficheros abiertos";
    case ERROR_INVALID_FUNCTION:
      return "No es un fichero normal";
    case ERROR_INVALID_NAME:
      return "El nombre no es válido";
    default:
      return nullptr;
  }
}
}  // namespace

std::string describe(Status status) {
  if (const char* own = ownDescription(status)) return own;
  if (const char* reason = reasonInSpanish(status.code())) return reason;
  return utf16::systemMessage(status.code());
}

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
  else if (access != Access::kRead)
    why = refuseReadOnly(info.dwFileAttributes);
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

namespace {
// Locks the whole of the file open as `handle` (LockFileEx `flags`).
bool lockWhole(HANDLE handle, DWORD flags) {
  OVERLAPPED whole = {};
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}
}  // namespace

Status lockFile(int fd, LockKind kind) {
  const DWORD flags = kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  return lockWhole(handleOf(fd), flags) ? Status() : lastError();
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
  BY_HANDLE_FILE_INFORMATION info;
  const Status status = GetFileInformationByHandle(handle, &info)
                            ? refuseReadOnly(info.dwFileAttributes)
                            : lastError();
  CloseHandle(handle);
  return status;
}

// Symbolic links are rare on Windows (they need a privilege to make): a name
// is taken as it is.
Status followLinks(const std::string& path, std::string* target) {
  *target = path;
  return Status();
}

namespace {
FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}
}  // namespace

Status identify(const std::string& path, FileId* id) {
  const HANDLE handle = CreateFileW(widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  BY_HANDLE_FILE_INFORMATION info;
  const Status status = GetFileInformationByHandle(handle, &info) ? Status() : lastError();
  if (status.ok()) *id = idOf(info);
  CloseHandle(handle);
  return status;
}

namespace {

// The temporary files this process has made and not yet renamed or removed,
// which Ctrl-C, Ctrl-Break or closing the console removes. The console calls
// its control handlers on a thread of their own: the list is guarded. A save
// has at most two at once (its new file and its backup's); more is a fault,
// refused as one.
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

// A file whose removal cannot be armed (no slot left) is not to be made:
// the caller removes it and fails.
Status armRemoval(const std::wstring& path) {
  if (!handlerInstalled) {
    InitializeCriticalSection(&temporariesLock);
    SetConsoleCtrlHandler(removeOnControl, TRUE);
    handlerInstalled = true;
  }
  Status armed = Status::failure(ERROR_TOO_MANY_OPEN_FILES);
  EnterCriticalSection(&temporariesLock);
  for (std::wstring& slot : temporaries) {
    if (!slot.empty()) continue;
    slot = path;
    armed = Status();
    break;
  }
  LeaveCriticalSection(&temporariesLock);
  return armed;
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

}  // namespace

Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freshTemporaryName(target);
    const std::wstring wide = widen(name);
    // CREATE_NEW fails when the name exists: the file is ours alone.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const Status failed = lastError();
      if (failed.code() == ERROR_FILE_EXISTS) continue;
      return failed;
    }
    const Status armed = armRemoval(wide);
    if (!armed.ok()) {
      CloseHandle(handle);
      DeleteFileW(wide.c_str());
      return armed;
    }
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

namespace {

// Whether this process may take a file owned by another user for one of its
// own abandoned temporary files: only when it runs with an administrator's
// rights, as root may on POSIX.
bool elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool yes =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return yes;
}

// Whether the file open as `handle` belongs to the user this process runs
// as. False when either cannot be told: a file is left rather than taken.
bool ownedByThisUser(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool same = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size))
      same = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return same;
}

}  // namespace

void removeAbandonedTemporaries(const std::string& target) {
  static const bool anyOwner = elevated();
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
    // This user's (another user's file is theirs to remove, unless this
    // runs as an administrator). Its lock free: no live program is writing
    // it.
    if ((anyOwner || ownedByThisUser(handle)) &&
        lockWhole(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY))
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

namespace {

// Prepares the backup of `file` as `backup`: a file with its contents under
// a temporary name, `*temp`, to be renamed into place once `file` is
// replaced. A hard link to it where the file system has them, else a copy
// (with its attributes).
Status prepareBackup(const std::string& file, const std::string& backup, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freshTemporaryName(backup);
    const std::wstring wide = widen(name);
    BOOL made = CreateHardLinkW(wide.c_str(), widen(file).c_str(), nullptr);
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
      made = CopyFileW(widen(file).c_str(), wide.c_str(), TRUE);
    if (made) {
      const Status armed = armRemoval(wide);
      if (!armed.ok()) DeleteFileW(wide.c_str());
      *temp = name;
      return armed;
    }
    const Status failed = lastError();
    if (failed.code() != ERROR_ALREADY_EXISTS && failed.code() != ERROR_FILE_EXISTS) return failed;
  }
  return Status::failure(ERROR_FILE_EXISTS);
}

// The old file `to`: a file its owner made read-only is never replaced; a
// change under way finishes first (it is locked, then let go: a file cannot
// be renamed over while a handle has it open without sharing its deletion);
// and it must be the one expected.
Status checkOldFile(const std::string& to, const Replacing& how) {
  const std::wstring wideTo = widen(to);
  const DWORD attributes = GetFileAttributesW(wideTo.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !refuseReadOnly(attributes).ok())
    return refuseReadOnly(attributes);
  const HANDLE old = CreateFileW(wideTo.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    const Status failed = lastError();
    if (!isMissing(failed)) return failed;
    return how.expected != nullptr ? linkChanged() : Status();
  }
  Status status = lockWhole(old, LOCKFILE_EXCLUSIVE_LOCK) ? Status() : lastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (status.ok() && how.expected != nullptr) {
    if (!GetFileInformationByHandle(old, &info))
      status = lastError();
    else if (idOf(info) != *how.expected)
      status = linkChanged();
  }
  CloseHandle(old);
  return status;
}

// Renames `from` over `to`, trying again for about two seconds while
// another program (a second stockdb listing it, an antivirus, an editor)
// holds `to`.
Status renameOver(const std::string& from, const std::string& to) {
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

}  // namespace

Status replaceFile(const std::string& from, const std::string& to, const Replacing& how,
                   bool* replaced) {
  *replaced = false;
  Status status = checkOldFile(to, how);
  std::string backupTemp;
  if (status.ok() && !how.backup.empty() && kindOf(to) == Kind::kRegular) {
    status = prepareBackup(to, how.backup, &backupTemp);
    if (!status.ok()) status = status.about(how.backup);
  }
  if (status.ok()) status = renameOver(from, to);
  // Durable once renamed: the rename is written through.
  return finishReplacement(status, backupTemp, how.backup, renameOver, replaced);
}

Status reserveSpace(int fd, std::int64_t size) {
  std::int64_t length = 0;
  const Status measured = fileSize(fd, &length);
  if (!measured.ok()) return measured;
  // Setting aside less than the length would cut the file.
  if (size <= length) return Status();
  FILE_ALLOCATION_INFO room;
  room.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(handleOf(fd), FileAllocationInfo, &room, sizeof room))
    return Status();
  const Status failed = lastError();
  return failed.code() == ERROR_INVALID_PARAMETER || failed.code() == ERROR_NOT_SUPPORTED ? Status()
                                                                                          : failed;
}

namespace {
// Held while a HeldSignals lives: the console's control handler waits for it
// before the program may end.
CRITICAL_SECTION heldLock;
INIT_ONCE heldOnce = INIT_ONCE_STATIC_INIT;

BOOL WINAPI waitForHeld(DWORD) {
  EnterCriticalSection(&heldLock);
  LeaveCriticalSection(&heldLock);
  return FALSE;  // the other handlers run, then the default one ends the process
}

BOOL CALLBACK setUpHeld(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&heldLock);
  SetConsoleCtrlHandler(waitForHeld, TRUE);
  return TRUE;
}
}  // namespace

HeldSignals::HeldSignals() {
  InitOnceExecuteOnce(&heldOnce, setUpHeld, nullptr, nullptr);
  EnterCriticalSection(&heldLock);
}

HeldSignals::~HeldSignals() { LeaveCriticalSection(&heldLock); }

std::string temporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "%TEMP%";
  return narrow(folder);
}

Status createAnonymous(int* fd) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0) return lastError().about(temporaryFolder());
  if (length > MAX_PATH) return Status::failure(ERROR_FILENAME_EXCED_RANGE);
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"ces", 0, name) == 0) return lastError().about(narrow(folder));
  // Deleted by the system when the last handle closes, however the program
  // ends.
  const HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const Status failed = lastError().about(narrow(folder));
    DeleteFileW(name);
    return failed;
  }
  return adopt(handle, _O_RDWR, fd);
}

}  // namespace fs
}  // namespace stock
