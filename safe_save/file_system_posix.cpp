// The stock files' table of system calls on POSIX systems, and the few
// rules in which POSIX differs.
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <pthread.h>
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

#include "safe_save/file_system.h"
#include "safe_save/file_system_platform.h"
#include "safe_save/temporary_file.h"
#include "sigchain/sigchain.h"

namespace safe_save {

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

// The folders held open (systemHoldFolder()), by the path prefix that
// names them, the newest last: few at once (a save holds one).
struct Held {
  std::string prefix;
  int fd;
};
// A child made by fork() holds none: the descriptors are its parent's, and
// it may close them.
std::vector<Held>& heldFolders() {
  static std::vector<Held> held;
  static const int forgotten =
      pthread_atfork(nullptr, nullptr, [] { std::vector<Held>().swap(heldFolders()); });
  (void)forgotten;
  return held;
}

// Where a call on a path is made: relative to its folder where that is
// held, else as the path says (`folder` AT_FDCWD).
struct Place {
  int folder = AT_FDCWD;
  std::string name;  // within `folder`, never empty: "." for the folder itself
};

Place placeOf(const std::string& path) {
  const std::string prefix = folderPart(path);
  const std::vector<Held>& held = heldFolders();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->prefix != prefix) continue;
    const std::string name = baseName(path);
    return {it->fd, name.empty() ? "." : name};
  }
  return {AT_FDCWD, path.empty() ? "." : path};
}

// `place` as one path, for the calls that have no form relative to a
// folder (getxattr, pathconf, realpath): through the held folder's entry
// in /proc, which leads to that very folder.
std::string pathOf(const Place& place) {
  if (place.folder == AT_FDCWD) return place.name;
  return "/proc/self/fd/" + std::to_string(place.folder) + "/" + place.name;
}

int robustOpen(const Place& place, int flags, mode_t mode = 0) {
  return robust([&] { return openat(place.folder, place.name.c_str(), flags, mode); });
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
    case Purpose::kTemporary:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  const Place place = placeOf(path);
  int opened = robustOpen(place, flags, purpose == Purpose::kTemporary ? 0600 : 0666);
  // The backup is copied from the guard where it can be read; a file this
  // user may write but not read is guarded all the same.
  if (opened < 0 && errno == EACCES && purpose == Purpose::kGuardBeforeBackup)
    opened = robustOpen(place, (flags & ~O_RDWR) | O_WRONLY);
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
  const Place place = placeOf(path);
  const int follow = links == Links::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat st;
  if (fstatat(place.folder, place.name.c_str(), &st, follow) != 0) return lastError();
  *info = infoOf(st);
  // The mount, where the kernel tells it (Linux 5.8 on).
  struct statx sx;
  if (statx(place.folder, place.name.c_str(), follow, STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_MNT_ID) != 0)
    info->mount = sx.stx_mnt_id;
  return Status();
}

Status platform::systemReadLink(const std::string& path, std::string* text) {
  const Place place = placeOf(path);
  struct stat st;
  if (fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
  const ssize_t n = readlinkat(place.folder, place.name.c_str(), buffer.data(), buffer.size());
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
  const Place to = placeOf(name);
  // Without /proc (a bare chroot), by its name, as other systems do.
  if (fd < 0 || access(open.c_str(), F_OK) != 0) {
    const Place from = placeOf(existing);
    return linkat(from.folder, from.name.c_str(), to.folder, to.name.c_str(), 0) == 0 ? Status()
                                                                                      : lastError();
  }
  return linkat(AT_FDCWD, open.c_str(), to.folder, to.name.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? Status()
             : lastError();
}

namespace {
Status renamed(const std::string& from, const std::string& to, unsigned flags) {
  const Place source = placeOf(from), target = placeOf(to);
  const int done = robust([&] {
    return flags == 0
               ? renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str())
               : renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(),
                           flags);
  });
  return done == 0 ? Status() : lastError();
}
}  // namespace

Status platform::systemRename(const std::string& from, const std::string& to) {
  return renamed(from, to, 0);
}

Status platform::systemRenameNew(const std::string& from, const std::string& to) {
  return renamed(from, to, RENAME_NOREPLACE);
}

namespace {
constexpr char kAccessAttribute[] = "system.posix_acl_access";
}  // namespace

Status platform::systemReadAccess(int fd, const std::string& path, std::string* list) {
  list->clear();
  const std::string named = fd >= 0 ? std::string() : pathOf(placeOf(path));
  for (;;) {
    const ssize_t size = fd >= 0 ? fgetxattr(fd, kAccessAttribute, nullptr, 0)
                                 : getxattr(named.c_str(), kAccessAttribute, nullptr, 0);
    if (size < 0)
      return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? Status() : lastError();
    list->resize(static_cast<std::size_t>(size));
    const ssize_t got = fd >= 0
                            ? fgetxattr(fd, kAccessAttribute, &(*list)[0], list->size())
                            : getxattr(named.c_str(), kAccessAttribute, &(*list)[0], list->size());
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
  const long nameMax = pathconf(pathOf(placeOf(folder)).c_str(), _PC_NAME_MAX);
  if (nameMax < 0 && errno != 0 && errno != EINVAL) return lastError();
  const bool fits = (nameMax < 0 || name.size() <= static_cast<std::size_t>(nameMax)) &&
                    path.size() < static_cast<std::size_t>(PATH_MAX);
  return fits ? Status() : Status::failure(ENAMETOOLONG);
}

Status platform::systemFixed(const std::string& path, bool* fixed) {
  *fixed = false;
  const int fd =
      robustOpen(placeOf(path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
  const Place place = placeOf(path);
  return unlinkat(place.folder, place.name.c_str(), 0) == 0 ? Status() : lastError();
}

Status platform::systemListFolder(const std::string& folder, std::vector<std::string>* names) {
  const int fd = robustOpen(placeOf(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    const Status why = lastError();
    close(fd);
    return why;
  }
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

// A held folder is opened for nothing but the calls made relative to it
// (O_PATH): it needs no permission to read the folder, only to pass
// through it, as any other call there does.
Status platform::systemHoldFolder(const std::string& folder, int* held) {
  const int fd = robustOpen(placeOf(folder), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  heldFolders().push_back({folder, fd});
  *held = fd;
  return Status();
}

Status platform::systemReleaseFolder(int held) {
  std::vector<Held>& folders = heldFolders();
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [held](const Held& f) { return f.fd == held; }),
                folders.end());
  return close(held) == 0 || errno == EINTR ? Status() : lastError();
}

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
  char* full = realpath(pathOf(placeOf(path)).c_str(), nullptr);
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
// A name as the signal's handler reaches it: relative to its folder's
// descriptor where the folder is held (placeOf()), so that a folder
// renamed meanwhile loses nothing.
struct HandlerName {
  int folder = AT_FDCWD;
  char name[PATH_MAX + 1] = {};
  bool set(const std::string& path) {
    const Place place = placeOf(path);
    if (place.name.size() > PATH_MAX) return false;
    folder = place.folder;
    std::memcpy(name, place.name.c_str(), place.name.size() + 1);
    return true;
  }
};
struct Temporary {
  char path[PATH_MAX + 1] = {};  // as armed, to find it by; "" for a free slot
  HandlerName file;
  // The name it goes back to instead of being removed (a backup set aside
  // while a save runs), or "".
  HandlerName putBack;
};
Temporary temporaries[kTemporarySlots];
int temporariesTicket = -1;

void removeTemporaries() {
  for (const Temporary& t : temporaries) {
    if (t.path[0] == '\0') continue;
    // Both async-signal-safe.
    if (t.putBack.name[0] == '\0')
      unlinkat(t.file.folder, t.file.name, 0);
    else
      renameat(t.file.folder, t.file.name, t.putBack.folder, t.putBack.name);
  }
}
}  // namespace

Status armRemoval(const std::string& path) {
  if (path.size() > PATH_MAX) return Status::failure(ENAMETOOLONG);
  if (temporariesTicket < 0) temporariesTicket = sigchain::arm(removeTemporaries);
  if (temporariesTicket < 0) return tooManyFiles();
  for (Temporary& t : temporaries) {
    if (t.path[0] != '\0') continue;
    t.putBack.name[0] = '\0';
    if (!t.file.set(path)) return Status::failure(ENAMETOOLONG);
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    return Status();
  }
  return tooManyFiles();
}

void armPutBack(const std::string& path, const std::string& to) {
  for (Temporary& t : temporaries) {
    if (t.path[0] == '\0' || path != t.path) continue;
    // No longer than the backup's own name, checked when armed.
    if (to.empty() || !t.putBack.set(to)) t.putBack.name[0] = '\0';
  }
}

void disarmRemoval(const std::string& path) {
  bool left = false;
  for (Temporary& t : temporaries) {
    if (t.path[0] != '\0' && path == t.path) t.path[0] = '\0';
    left = left || t.path[0] != '\0';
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

}  // namespace safe_save
