// The stock files' table of system calls on POSIX systems, and the few
// rules in which POSIX differs.
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U  // older C library headers
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sigchain/sigchain.h"
#include "stock/file_system.h"
#include "stock/file_system_platform.h"
#include "stock/temporary_file.h"

namespace stock {
namespace fs {

const char kSeparators[] = "/";

// Stock files may pass 2 GiB on 32-bit systems too: every offset and size
// here is an off_t, which the build makes 64 bits wide everywhere
// (_FILE_OFFSET_BITS=64, in CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide on every system");

namespace {

// Calls `call` again for as long as a signal interrupts it (EINTR): a
// handled signal (a stop and continue) must not fail a save.
template <class Call>
auto robust(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

int robustOpen(const std::string& path, int flags, mode_t mode = 0) {
  return robust([&] { return open(path.c_str(), flags, mode); });
}

// Permission bits a file created by fopen would get: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

unsigned long platform::renamesWithPosixSemantics() { return 0; }

Status Status::failure(unsigned long code) { return Status(code != 0 ? code : EIO); }

Status lastError() { return Status::failure(static_cast<unsigned long>(errno)); }

Status notRegular(bool directory) { return Status::failure(directory ? EISDIR : EINVAL); }

Status noRoom() { return Status::failure(ENOSPC); }

bool isMissing(Status status) { return status.code() == ENOENT; }

bool isNoDirectory(Status status) { return status.code() == ENOENT || status.code() == ENOTDIR; }

bool isDenied(Status status) {
  return status.code() == EACCES || status.code() == EPERM || status.code() == EROFS;
}

namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.folder = S_ISDIR(st.st_mode);
  info.link = S_ISLNK(st.st_mode);
  info.writable = (st.st_mode & 0222) != 0;
  info.sticky = info.folder && (st.st_mode & S_ISVTX) != 0;
  info.shared = info.sticky && (st.st_mode & S_IWOTH) != 0;
  info.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  info.size = st.st_size;
  info.links = st.st_nlink;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.mode = st.st_mode & 07777;
  info.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info.written = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return info;
}

}  // namespace

Status platform::systemOpen(const std::string& path, Purpose purpose, int* fd) {
  int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  switch (purpose) {
    case Purpose::kRead:
    case Purpose::kSweep:
      flags |= O_RDONLY | O_NOFOLLOW;
      break;
    case Purpose::kUpdate:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case Purpose::kAppend:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case Purpose::kWriteCheck:
      flags |= O_WRONLY | O_NOFOLLOW;
      break;
    case Purpose::kGuard:
      flags |= O_WRONLY | O_NOFOLLOW;
      break;
    case Purpose::kGuardBeforeBackup:  // read too, where allowed (below)
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case Purpose::kFolder:
      flags |= O_RDONLY | O_DIRECTORY;
      break;
    case Purpose::kPlaceholder:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  int opened = robustOpen(path, flags, 0666);
  // The backup is copied from the guard where it can be read; a file this
  // user may write but not read is guarded all the same.
  if (opened < 0 && errno == EACCES && purpose == Purpose::kGuardBeforeBackup)
    opened = robustOpen(path, (flags & ~O_RDWR) | O_WRONLY);
  if (opened < 0) return lastError();
  // Regular files never block; the flag only mattered for the open itself.
  const int fileFlags = fcntl(opened, F_GETFL);
  if (fileFlags < 0 || fcntl(opened, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    const Status why = lastError();
    close(opened);
    return why;
  }
  *fd = opened;
  return Status();
}

Status platform::systemClose(int fd) {
  // After an interrupted close the descriptor is gone on Linux: never retry.
  return close(fd) == 0 || errno == EINTR ? Status() : lastError();
}

Status platform::systemRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = robust([&] { return ::read(fd, buffer, size); });
  if (n < 0) return lastError();
  *got = static_cast<std::size_t>(n);
  return Status();
}

Status platform::systemWrite(int fd, const void* data, std::size_t size, std::size_t* written) {
  const ssize_t n = robust([&] { return ::write(fd, data, size); });
  if (n < 0) return lastError();
  *written = static_cast<std::size_t>(n);
  return Status();
}

Status platform::systemSeek(int fd, std::int64_t offset) {
  const off_t at = lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return lastError();
  return at == static_cast<off_t>(offset) ? Status() : Status::failure(EOVERFLOW);
}

Status platform::systemTruncate(int fd, std::int64_t size) {
  return robust([&] { return ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? Status()
                                                                              : lastError();
}

Status platform::systemSync(int fd) {
  return robust([fd] { return fsync(fd); }) == 0 ? Status() : lastError();
}

Status platform::systemInspect(int fd, FileInfo* info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return lastError();
  *info = infoOf(st);
  // When it was made, where the kernel and the file system tell it.
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    info->born = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
  return Status();
}

Status platform::systemInspectPath(const std::string& path, Links links, FileInfo* info) {
  struct stat st;
  const int looked = links == Links::kFollow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (looked != 0) return lastError();
  *info = infoOf(st);
  // The mount, where the kernel tells it (Linux 5.8 on).
  struct statx sx;
  const int follow = links == Links::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path.c_str(), follow, STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_MNT_ID) != 0)
    info->mount = sx.stx_mnt_id;
  return Status();
}

Status platform::systemReadLink(const std::string& path, std::string* text) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return lastError();
  std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) return lastError();
  if (static_cast<std::size_t>(n) >= buffer.size()) return Status::failure(ENAMETOOLONG);
  text->assign(buffer.data(), static_cast<std::size_t>(n));
  return Status();
}

Status platform::systemLock(int fd, LockKind kind, Wait wait) {
  const int operation =
      (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | (wait == Wait::kNo ? LOCK_NB : 0);
  return robust([&] { return flock(fd, operation); }) == 0 ? Status() : lastError();
}

Status platform::systemUnlock(int fd) { return flock(fd, LOCK_UN) == 0 ? Status() : lastError(); }

Status platform::systemOwned(int fd, bool* mine) {
  struct stat st;
  if (fstat(fd, &st) != 0) return lastError();
  const uid_t me = geteuid();
  *mine = st.st_uid == me || me == 0;
  return Status();
}

Status platform::systemCreateTemporary(const std::string& target, std::string* path, int* fd) {
  std::string pattern = temporaryName(target, makerMark() + "XXXXXX");
  const int created =
      mkostemps(pattern.data(), static_cast<int>(std::strlen(kTemporaryEnd)), O_CLOEXEC);
  if (created < 0) return lastError();
  *path = pattern;
  *fd = created;
  return Status();
}

// Only root may give a file away; elsewhere the owner's change fails and
// the file stays the user's, in the group at least where the user belongs
// to it.
Status platform::systemProtect(int fd, const FileInfo* like) {
  if (like == nullptr) return fchmod(fd, newFileMode()) == 0 ? Status() : lastError();
  if (fchown(fd, static_cast<uid_t>(like->owner), static_cast<gid_t>(like->group)) != 0)
    (void)!fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->group));
  return fchmod(fd, like->mode & 0777) == 0 ? Status() : lastError();
}

// An open file is linked through its name in /proc/self/fd, which needs no
// privilege and links that very file, whatever now has its name.
Status platform::systemLink(int fd, const std::string& existing, const std::string& name) {
  const std::string open = "/proc/self/fd/" + std::to_string(fd);
  // Without /proc (a bare chroot), by its name, as other systems do.
  if (fd < 0 || access(open.c_str(), F_OK) != 0)
    return ::link(existing.c_str(), name.c_str()) == 0 ? Status() : lastError();
  return linkat(AT_FDCWD, open.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? Status()
             : lastError();
}

Status platform::systemRename(const std::string& from, const std::string& to) {
  return robust([&] { return ::rename(from.c_str(), to.c_str()); }) == 0 ? Status() : lastError();
}

Status platform::systemRenameNew(const std::string& from, const std::string& to) {
  return robust([&] {
           return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
         }) == 0
             ? Status()
             : lastError();
}

namespace {
constexpr char kAccessAttribute[] = "system.posix_acl_access";
}  // namespace

Status platform::systemReadAccess(int fd, const std::string& path, std::string* list) {
  list->clear();
  for (;;) {
    const ssize_t size = fd >= 0 ? fgetxattr(fd, kAccessAttribute, nullptr, 0)
                                 : getxattr(path.c_str(), kAccessAttribute, nullptr, 0);
    if (size < 0)
      return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? Status() : lastError();
    list->resize(static_cast<std::size_t>(size));
    const ssize_t got = fd >= 0
                            ? fgetxattr(fd, kAccessAttribute, &(*list)[0], list->size())
                            : getxattr(path.c_str(), kAccessAttribute, &(*list)[0], list->size());
    if (got >= 0) {
      list->resize(static_cast<std::size_t>(got));
      return Status();
    }
    if (errno != ERANGE) return lastError();  // grown meanwhile: asked again
  }
}

Status platform::systemGiveAccess(int fd, const std::string& list) {
  return fsetxattr(fd, kAccessAttribute, list.data(), list.size(), 0) == 0 ? Status() : lastError();
}

Status platform::systemNameFits(const std::string& path) {
  const std::string name = baseName(path);
  const std::string folder = folderPart(path);
  errno = 0;
  const long nameMax = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (nameMax < 0 && errno != 0 && errno != EINVAL) return lastError();
  const bool fits = (nameMax < 0 || name.size() <= static_cast<std::size_t>(nameMax)) &&
                    path.size() < static_cast<std::size_t>(PATH_MAX);
  return fits ? Status() : Status::failure(ENAMETOOLONG);
}

Status platform::systemFixed(const std::string& path, bool* fixed) {
  *fixed = false;
  const int fd = robustOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == EACCES ? Status() : lastError();  // unreadable: the rename tells
  int flags = 0;
  const bool told = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  const int why = errno;
  close(fd);
  if (!told)
    return why == ENOTTY || why == EOPNOTSUPP || why == EINVAL || why == ENOSYS
               ? Status()
               : Status::failure(static_cast<unsigned long>(why));
  *fixed = (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  return Status();
}

Status platform::systemRemove(const std::string& path) {
  return unlink(path.c_str()) == 0 ? Status() : lastError();
}

Status platform::systemListFolder(const std::string& folder, std::vector<std::string>* names) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return lastError();
  names->clear();
  while (const dirent* entry = readdir(listing)) names->push_back(entry->d_name);
  closedir(listing);
  return Status();
}

// A file's lock stays on it while it is replaced: no guard is needed, and
// none is ever asked for (kLockKeptAcrossRename).
Status platform::systemGuard(const std::string&, void** held) {
  *held = nullptr;
  return Status();
}

Status platform::systemRelease(void*) { return Status(); }

namespace platform {

Status alreadyExists() { return Status::failure(EEXIST); }
Status tooManyLinks() { return Status::failure(ELOOP); }
Status tooManyFiles() { return Status::failure(EMFILE); }
Status missing() { return Status::failure(ENOENT); }
Status notPermitted() { return Status::failure(EPERM); }
bool isAlreadyThere(Status status) { return status.code() == EEXIST; }
bool linksRefused(Status status) {
  const unsigned long code = status.code();
  return code == EPERM || code == EXDEV || code == EMLINK || code == EOPNOTSUPP || code == ENOSYS;
}
bool listedAsMountPoint(const std::string& path) {
  const std::string folder = fullPath(openableFolderOf(path));
  const std::string full = (folder == "/" ? "" : folder) + "/" + baseName(path);
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    // The fifth field is the mount point, with blanks written as \040.
    std::istringstream fields(line);
    std::string point;
    for (int i = 0; i < 5; ++i) fields >> point;
    std::string plain;
    for (std::size_t i = 0; i < point.size(); ++i) {
      const bool octal = point[i] == '\\' && i + 3 < point.size() &&
                         std::all_of(point.begin() + static_cast<long>(i) + 1,
                                     point.begin() + static_cast<long>(i) + 4,
                                     [](char c) { return c >= '0' && c <= '7'; });
      if (!octal) {
        plain += point[i];
        continue;
      }
      plain += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 +
                                 (point[i + 3] - '0'));
      i += 3;
    }
    if (plain == full) return true;
  }
  return false;
}

bool isUnsupported(Status status) {
  const unsigned long code = status.code();
  return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}

bool modesRefused(Status status) {
  const unsigned long code = status.code();
  return code == ENOSYS || code == EOPNOTSUPP || code == EPERM;
}
std::string machineName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  char space[64] = {};
  const ssize_t n = readlink("/proc/self/ns/pid", space, sizeof space - 1);
  std::string name = host;
  if (n > 0) {
    name += '-';
    for (const char c : std::string(space, static_cast<std::size_t>(n)))
      if (c >= '0' && c <= '9') name += c;
  }
  return name;
}

std::uint64_t processNumber() { return static_cast<std::uint64_t>(getpid()); }

bool processRuns(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool isHeldByAnother(Status) { return false; }
bool isLockHeld(Status status) { return status.code() == EWOULDBLOCK || status.code() == EAGAIN; }
std::uint64_t thisUser() { return geteuid(); }

const bool kLockKeptAcrossRename = true;
const bool kFoldersNeedSync = true;
const bool kReportsLinks = true;

std::string fullPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return path;
  std::string text = full;
  std::free(full);
  return text;
}

bool actsForAnyOwner() { return geteuid() == 0; }

namespace {
// The temporary files this process has made and not yet renamed or removed,
// which a signal that ends the process removes (through the signal chain).
// Changed only with the chain's signals held. A save has at most three at
// once (its new file, its backup's, and the backup it replaces); the rest
// is room (a test forks another program from the middle of a save).
constexpr int kTemporarySlots = 8;
char temporaries[kTemporarySlots][PATH_MAX + 1];
// For each, the name it goes back to instead of being removed (a backup set
// aside while a save runs), or "".
char putBack[kTemporarySlots][PATH_MAX + 1];
int temporariesTicket = -1;

void removeTemporaries() {
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (temporaries[i][0] == '\0') continue;
    if (putBack[i][0] == '\0')
      unlink(temporaries[i]);  // async-signal-safe, as rename is
    else
      rename(temporaries[i], putBack[i]);
  }
}
}  // namespace

Status armRemoval(const std::string& path) {
  if (path.size() > PATH_MAX) return Status::failure(ENAMETOOLONG);
  if (temporariesTicket < 0) temporariesTicket = sigchain::arm(removeTemporaries);
  if (temporariesTicket < 0) return tooManyFiles();
  for (int i = 0; i < kTemporarySlots; ++i) {
    if (temporaries[i][0] != '\0') continue;
    putBack[i][0] = '\0';
    std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
    return Status();
  }
  return tooManyFiles();
}

void armPutBack(const std::string& path, const std::string& to) {
  if (to.size() > PATH_MAX) return;  // no longer than the backup's own name, checked when armed
  for (int i = 0; i < kTemporarySlots; ++i)
    if (temporaries[i][0] != '\0' && path == temporaries[i])
      std::memcpy(putBack[i], to.c_str(), to.size() + 1);
}

void disarmRemoval(const std::string& path) {
  bool left = false;
  for (char* slot : temporaries) {
    if (slot[0] != '\0' && path == slot) slot[0] = '\0';
    left = left || slot[0] != '\0';
  }
  if (!left && temporariesTicket >= 0) {
    sigchain::disarm(temporariesTicket);
    temporariesTicket = -1;
  }
}

}  // namespace platform

void setUpProcess() { std::signal(SIGXFSZ, SIG_IGN); }

// Each guard holds the chain's signals itself: sigchain's holds nest, and
// the outermost, let go last, delivers a signal held meanwhile.
HeldSignals::HeldSignals() : held_(new sigchain::Hold) {}

HeldSignals::~HeldSignals() { delete static_cast<sigchain::Hold*>(held_); }

}  // namespace fs
}  // namespace stock
