// The stock files' table of system calls on Windows, and the few rules in
// which Windows differs. Files are opened with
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
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "safe_save/file_system.h"
#include "safe_save/file_system_platform.h"
#include "safe_save/temporary_file.h"
#include "utf16/utf16.h"

namespace safe_save {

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

}  // namespace

Status platform::systemRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
  clearRuntimeError();
  const int n = _read(fd, buffer, chunk(size));
  if (n < 0) return runtimeError();
  *got = static_cast<std::size_t>(n);
  return Status();
}

Status platform::systemWrite(int fd, const void* data, std::size_t size, std::size_t* written) {
  clearRuntimeError();
  const int n = _write(fd, data, chunk(size));
  if (n < 0) return runtimeError();
  *written = static_cast<std::size_t>(n);
  return Status();
}

Status platform::systemSync(int fd) {
  clearRuntimeError();
  return _commit(fd) == 0 ? Status() : runtimeError();
}

namespace {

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

// Whether `path` is a regular file that is not read-only: one this user
// could rename over, unless another program has it open.
bool writableFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

// Replaces `to` with `from`: with POSIX semantics where the system has them,
// else with MoveFileExW, which fails while another program has `to` open.
// Durable once it returns.
Status platform::systemRename(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = widen(from), wideTo = widen(to);
  if (renameWithPosixSemantics(wideFrom, wideTo)) {
    posixRenames.fetch_add(1);
    return Status();
  }
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return Status();
  const Status failed = lastError();
  // A file another program has open, even only to look at it, cannot be
  // replaced: the system says "access denied". In a folder where this user
  // has just made the new file, of a file that is not read-only, that is
  // what it means.
  return failed.code() == ERROR_ACCESS_DENIED && writableFile(wideTo)
             ? Status::failure(ERROR_SHARING_VIOLATION)
             : failed;
}

Status platform::systemRenameNew(const std::string& from, const std::string& to) {
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0
             ? Status()
             : lastError();
}

unsigned long platform::renamesWithPosixSemantics() { return posixRenames.load(); }

Status Status::failure(unsigned long code) { return Status(code != 0 ? code : ERROR_GEN_FAILURE); }

Status lastError() { return Status::failure(GetLastError()); }

Status notRegular(bool directory) {
  // A folder is said to be one, as on POSIX (the system itself answers
  // "access denied" when a folder is opened as a file).
  return Status::failure(directory ? ERROR_DIRECTORY : ERROR_INVALID_FUNCTION);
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

// The descriptor's access and CreateFileW's for each purpose.
struct Opening {
  DWORD desired;
  DWORD disposition;
  DWORD flags;
  int runtimeFlags;
  DWORD share = kShareAll;
};

Opening openingFor(Purpose purpose) {
  switch (purpose) {
    case Purpose::kRead:
    case Purpose::kSweep:
      return {GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, _O_RDONLY};
    case Purpose::kGuard:
    case Purpose::kGuardBeforeBackup:
      // Shared with nobody: a sharing violation while another program has
      // it open in any way, as the rename that replaces it would fail then
      // (and its backup's link, another name of the same file, could be
      // neither renamed into place nor removed).
      return {GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, _O_RDONLY, 0};
    case Purpose::kUpdate:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, _O_RDWR};
    case Purpose::kAppend:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
              _O_RDWR | _O_APPEND};
    case Purpose::kWriteCheck:
      return {GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, _O_WRONLY};
    case Purpose::kPlaceholder:
      return {GENERIC_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, _O_RDONLY};
    case Purpose::kTemporary:
      // WRITE_DAC: it may be given the access list of the file it replaces.
      return {GENERIC_READ | GENERIC_WRITE | WRITE_DAC, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, _O_RDWR};
    case Purpose::kFolder:
      break;
  }
  return {GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, _O_RDONLY};
}

}  // namespace

Status platform::systemOpen(const std::string& path, Purpose purpose, int* fd) {
  const Opening how = openingFor(purpose);
  const HANDLE handle = CreateFileW(widen(path).c_str(), how.desired, how.share, nullptr,
                                    how.disposition, how.flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  const Status adopted = adopt(handle, how.runtimeFlags, fd);
  // A file made here and not handed out is not left behind.
  if (!adopted.ok() && how.disposition == CREATE_NEW) DeleteFileW(widen(path).c_str());
  return adopted;
}

Status platform::systemClose(int fd) {
  clearRuntimeError();
  return _close(fd) == 0 ? Status() : runtimeError();
}

Status platform::systemSeek(int fd, std::int64_t offset) {
  clearRuntimeError();
  const std::int64_t at = _lseeki64(fd, offset, SEEK_SET);
  if (at < 0) return runtimeError();
  return at == offset ? Status() : Status::failure(ERROR_SEEK);
}

Status platform::systemTruncate(int fd, std::int64_t size) {
  clearRuntimeError();
  return _chsize_s(fd, size) == 0 ? Status() : runtimeError();
}

namespace {

// What the file open as `handle` is. A handle that is not a file on a disk
// (a pipe, a console) is simply not regular.
Status inspectHandle(HANDLE handle, FileInfo* info) {
  *info = FileInfo();
  if (GetFileType(handle) != FILE_TYPE_DISK) return Status();
  BY_HANDLE_FILE_INFORMATION byHandle;
  if (!GetFileInformationByHandle(handle, &byHandle)) return lastError();
  info->folder = (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->regular = !info->folder;
  info->writable = (byHandle.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  info->id = {byHandle.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(byHandle.nFileIndexHigh) << 32) | byHandle.nFileIndexLow};
  info->size = (static_cast<std::int64_t>(byHandle.nFileSizeHigh) << 32) | byHandle.nFileSizeLow;
  info->links = byHandle.nNumberOfLinks;
  // A file removed while open keeps its name until the last handle goes:
  // it has no name of its own any more.
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    info->changed = basic.ChangeTime.QuadPart * 100;
  // From 100-nanosecond steps since 1601 to seconds since 1970.
  const ULARGE_INTEGER written{
      {byHandle.ftLastWriteTime.dwLowDateTime, byHandle.ftLastWriteTime.dwHighDateTime}};
  info->written = static_cast<std::int64_t>(written.QuadPart / 10000000ull) - 11644473600ll;
  FILE_STANDARD_INFO standard;
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending)
    info->links = 0;
  return Status();
}

}  // namespace

Status platform::systemInspect(int fd, FileInfo* info) { return inspectHandle(handleOf(fd), info); }

// The system follows links itself, and reports none: a name is what it
// leads to.
Status platform::systemInspectPath(const std::string& path, Links, FileInfo* info) {
  const HANDLE handle = CreateFileW(widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  const Status status = inspectHandle(handle, info);
  CloseHandle(handle);
  return status;
}

namespace {

// Whether a file's security descriptor `sd` holds an access list of its own
// that a new file in the same folder would not get: one protected from its
// folder's, or with an entry not inherited from it. A file with none at
// all (FAT) has nothing to keep either.
bool ownAccessList(PSECURITY_DESCRIPTOR sd) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorControl(sd, &control, &revision) ||
      !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || dacl == nullptr)
    return false;
  if ((control & SE_DACL_PROTECTED) != 0) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(dacl, i, &ace) && (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0)
      return true;
  }
  return false;
}

}  // namespace

// A file's access list is its discretionary ACL, kept as a self-relative
// security descriptor that holds nothing else, and given as it is: the
// same entries, inherited ones included (the new file is in the same
// folder), and the same protection from the folder's.
Status platform::systemReadAccess(int fd, const std::string& path, std::string* list) {
  list->clear();
  std::string sd(256, '\0');
  for (;;) {
    DWORD needed = 0;
    const BOOL read = fd >= 0
                          ? GetKernelObjectSecurity(handleOf(fd), DACL_SECURITY_INFORMATION, &sd[0],
                                                    static_cast<DWORD>(sd.size()), &needed)
                          : GetFileSecurityW(widen(path).c_str(), DACL_SECURITY_INFORMATION, &sd[0],
                                             static_cast<DWORD>(sd.size()), &needed);
    if (read) break;
    const DWORD why = GetLastError();
    if (why == ERROR_INSUFFICIENT_BUFFER && needed > sd.size()) {
      sd.resize(needed);
      continue;
    }
    // A file system that keeps none.
    if (why == ERROR_NOT_SUPPORTED || why == ERROR_INVALID_FUNCTION) return Status();
    return Status::failure(why);
  }
  const auto descriptor = static_cast<PSECURITY_DESCRIPTOR>(&sd[0]);
  if (ownAccessList(descriptor)) list->assign(sd, 0, GetSecurityDescriptorLength(descriptor));
  return Status();
}

Status platform::systemGiveAccess(int fd, const std::string& list) {
  std::string sd = list;  // the call takes a descriptor it may not change, but not as const
  return SetKernelObjectSecurity(handleOf(fd), DACL_SECURITY_INFORMATION,
                                 static_cast<PSECURITY_DESCRIPTOR>(&sd[0]))
             ? Status()
             : lastError();
}

// Windows' own limits are met when the name is used; nothing is asked first.
Status platform::systemNameFits(const std::string&) { return Status(); }

// Windows has no attribute that keeps a file its owner may write from
// being replaced (read-only is the permission bits' kind, checked apart).
Status platform::systemFixed(const std::string&, bool* fixed) {
  *fixed = false;
  return Status();
}

Status platform::systemReadLink(const std::string&, std::string*) {
  return Status::failure(ERROR_NOT_SUPPORTED);
}

Status platform::systemLock(int fd, LockKind kind, Wait wait) {
  DWORD flags = kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (wait == Wait::kNo) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED whole = {};
  return LockFileEx(handleOf(fd), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0 ? Status()
                                                                             : lastError();
}

Status platform::systemUnlock(int fd) {
  OVERLAPPED whole = {};
  return UnlockFileEx(handleOf(fd), 0, MAXDWORD, MAXDWORD, &whole) != 0 ? Status() : lastError();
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

Status platform::systemOwned(int fd, bool* mine) {
  *mine = actsForAnyOwner() || ownedByThisUser(handleOf(fd));
  return Status();
}

// A new file gets the protections its folder gives it.
Status platform::systemProtect(int, const FileInfo*) { return Status(); }

Status platform::systemLink(int, const std::string& existing, const std::string& name) {
  return CreateHardLinkW(widen(name).c_str(), widen(existing).c_str(), nullptr) != 0 ? Status()
                                                                                     : lastError();
}

Status platform::systemRemove(const std::string& path) {
  return DeleteFileW(widen(path).c_str()) != 0 ? Status() : lastError();
}

Status platform::systemListFolder(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(widen(folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return lastError();
  names->clear();
  do names->push_back(narrow(found.cFileName));
  while (FindNextFileW(search, &found));
  FindClose(search);
  return Status();
}

namespace {

// The name of the guard of the file at `path`: a mutex in the user's
// session named after the file's full path, letters in either case alike.
// A mutex's name may not hold a backslash: the path is hashed (FNV-1a).
std::wstring guardName(const std::string& path) {
  std::wstring full = widen(platform::fullPath(path));
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : full) {
    hash ^= static_cast<std::uint64_t>(towlower(c));
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\consola-es-file-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

// A program that ends while holding the guard lets it go: the next one is
// told it was abandoned, and takes it all the same (the change it guarded
// either happened or did not, and the file's own lock went with the
// program too).
Status platform::systemGuard(const std::string& path, void** held) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, guardName(path).c_str());
  if (mutex == nullptr) return lastError();
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const Status failed = waited == WAIT_FAILED ? lastError() : Status::failure(ERROR_GEN_FAILURE);
    CloseHandle(mutex);
    return failed;
  }
  *held = mutex;
  return Status();
}

Status platform::systemRelease(void* held) {
  const BOOL released = ReleaseMutex(static_cast<HANDLE>(held));
  const Status status = released ? Status() : lastError();
  CloseHandle(static_cast<HANDLE>(held));
  return status;
}

// A folder is held by a handle that shares everything but its deletion:
// while it is open the folder can be neither renamed nor removed, so every
// path in it keeps naming it. Its names stay free to change.
Status platform::systemHoldFolder(const std::string& folder, int* held) {
  const HANDLE handle = CreateFileW(widen(folder.empty() ? "." : folder).c_str(),
                                    FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  return adopt(handle, _O_RDONLY, held);
}

Status platform::systemReleaseFolder(int held) {
  clearRuntimeError();
  return _close(held) == 0 ? Status() : runtimeError();
}

namespace platform {

Status alreadyExists() { return Status::failure(ERROR_FILE_EXISTS); }
Status tooManyLinks() { return Status::failure(ERROR_CANT_RESOLVE_FILENAME); }
Status tooManyFiles() { return Status::failure(ERROR_TOO_MANY_OPEN_FILES); }
Status missing() { return Status::failure(ERROR_FILE_NOT_FOUND); }
Status notPermitted() { return Status::failure(ERROR_ACCESS_DENIED); }
bool isAlreadyThere(Status status) {
  return status.code() == ERROR_ALREADY_EXISTS || status.code() == ERROR_FILE_EXISTS;
}
// Any failure but a name taken: a file system without hard links (FAT) has
// several ways of saying so.
bool linksRefused(Status status) { return !isAlreadyThere(status); }
bool modesRefused(Status) { return false; }
bool isUnsupported(Status status) {
  return status.code() == ERROR_NOT_SUPPORTED || status.code() == ERROR_INVALID_PARAMETER;
}
bool listedAsMountPoint(const std::string&) { return false; }
bool isHeldByAnother(Status status) {
  return status.code() == ERROR_SHARING_VIOLATION || status.code() == ERROR_LOCK_VIOLATION;
}
bool isLockHeld(Status status) { return status.code() == ERROR_LOCK_VIOLATION; }

std::string machineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? narrow(name) : std::string();
}

std::uint64_t processNumber() { return GetCurrentProcessId(); }

bool processRuns(std::uint64_t pid) {
  if (pid > 0xffffffffull) return true;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}
std::uint64_t thisUser() { return 0; }

const bool kLockKeptAcrossRename = false;
const bool kFoldersNeedSync = false;
const bool kReportsLinks = false;

bool actsForAnyOwner() {
  static const bool anyOwner = elevated();
  return anyOwner;
}

std::string fullPath(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::vector<wchar_t> full(size);
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  std::wstring text(full.data(), length);
  // "C:\tienda\" names the folder as "C:\tienda" does.
  if (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return narrow(text.c_str());
}

}  // namespace platform

namespace {
// The temporary files this process has made and not yet renamed or removed,
// which Ctrl-C, Ctrl-Break or closing the console removes. The console calls
// its control handlers on a thread of their own: the list is guarded. A save
// has at most three at once (its new file, its backup's, and the backup it
// replaces); more is a fault, refused as one.
constexpr int kTemporarySlots = 4;
std::wstring temporaries[kTemporarySlots];
// For each, the name it goes back to instead of being removed (a backup set
// aside while a save runs), or nothing.
std::wstring putBack[kTemporarySlots];
CRITICAL_SECTION temporariesLock;
// Held while a HeldSignals lives: the control handler waits for it.
CRITICAL_SECTION heldLock;
INIT_ONCE setUpOnce = INIT_ONCE_STATIC_INIT;

// A control event first waits for the change under way (HeldSignals), then
// removes the temporary files left. Set on first use, after the console's
// own handler (console/), so that it runs before that one ends the program.
BOOL WINAPI onControl(DWORD) {
  EnterCriticalSection(&heldLock);
  LeaveCriticalSection(&heldLock);
  EnterCriticalSection(&temporariesLock);
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (temporaries[i].empty()) continue;
    if (putBack[i].empty())
      DeleteFileW(temporaries[i].c_str());
    else
      MoveFileExW(temporaries[i].c_str(), putBack[i].c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  LeaveCriticalSection(&temporariesLock);
  return FALSE;  // the next handler ends the program
}

BOOL CALLBACK setUp(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&temporariesLock);
  InitializeCriticalSection(&heldLock);
  SetConsoleCtrlHandler(onControl, TRUE);
  return TRUE;
}

void setUpOnFirstUse() { InitOnceExecuteOnce(&setUpOnce, setUp, nullptr, nullptr); }
}  // namespace

namespace platform {

Status armRemoval(const std::string& path) {
  setUpOnFirstUse();
  Status armed = tooManyFiles();
  const std::wstring wide = widen(path);
  EnterCriticalSection(&temporariesLock);
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (!temporaries[i].empty()) continue;
    temporaries[i] = wide;
    putBack[i].clear();
    armed = Status();
    break;
  }
  LeaveCriticalSection(&temporariesLock);
  return armed;
}

void armPutBack(const std::string& path, const std::string& to) {
  setUpOnFirstUse();
  const std::wstring wide = widen(path);
  EnterCriticalSection(&temporariesLock);
  for (int i = 0; i < kTemporarySlots; ++i)
    if (temporaries[i] == wide) putBack[i] = to.empty() ? std::wstring() : widen(to);
  LeaveCriticalSection(&temporariesLock);
}

void disarmRemoval(const std::string& path) {
  setUpOnFirstUse();
  const std::wstring wide = widen(path);
  EnterCriticalSection(&temporariesLock);
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (temporaries[i] != wide) continue;
    temporaries[i].clear();
    putBack[i].clear();
  }
  LeaveCriticalSection(&temporariesLock);
}

}  // namespace platform

void setUpProcess() {}

HeldSignals::HeldSignals() {
  setUpOnFirstUse();
  EnterCriticalSection(&heldLock);
}

HeldSignals::~HeldSignals() { LeaveCriticalSection(&heldLock); }

}  // namespace safe_save
