// The stock files' file-system operations on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sigchain/sigchain.h"
#include "stock/file_system.h"

namespace stock {
namespace fs {

const char kSeparators[] = "/";

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Permission bits a file created by fopen would get: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Status Status::failure(unsigned long code) { return Status(code != 0 ? code : EIO); }

Status lastError() { return Status::failure(static_cast<unsigned long>(errno)); }

Status notRegular(bool directory) { return Status::failure(directory ? EISDIR : EINVAL); }

Status noRoom() { return Status::failure(ENOSPC); }

bool isMissing(Status status) { return status.code() == ENOENT; }

bool isNoDirectory(Status status) { return status.code() == ENOENT || status.code() == ENOTDIR; }

bool isDenied(Status status) {
  return status.code() == EACCES || status.code() == EPERM || status.code() == EROFS;
}

std::string describe(Status status) {
  const int code = static_cast<int>(status.code());
  // In the user's language and character set, as the environment names
  // them, without changing the program's own locale ("C" throughout).
  const locale_t user = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return std::strerror(code);
  std::string text = strerror_l(code, user);
  freelocale(user);
  return text;
}

namespace {

Status systemRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return Status();
    }
    if (errno != EINTR) return lastError();
  }
}

Status systemWrite(int fd, const void* data, std::size_t size, std::size_t* written) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n >= 0) {
      *written = static_cast<std::size_t>(n);
      return Status();
    }
    if (errno != EINTR) return lastError();
  }
}

Status systemSync(int fd) { return fsync(fd) == 0 ? Status() : lastError(); }

Status systemRename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? Status() : lastError();
}

}  // namespace

SystemCalls& systemCalls() {
  static SystemCalls calls = {systemRead, systemWrite, systemSync, systemRename};
  return calls;
}

Status openRegular(const std::string& path, Access access, int* fd) {
  int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case Access::kRead:
      flags |= O_RDONLY;
      break;
    case Access::kUpdate:
      flags |= O_RDWR;
      break;
    case Access::kAppend:
      flags |= O_RDWR | O_APPEND | O_CREAT;
      break;
  }
  int opened;
  do {
    opened = open(path.c_str(), flags, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return lastError();
  struct stat st;
  Status why;
  if (fstat(opened, &st) != 0)
    why = lastError();
  else if (!S_ISREG(st.st_mode))
    why = notRegular(S_ISDIR(st.st_mode));
  if (!why.ok()) {
    close(opened);
    return why;
  }
  // Regular files never block; the flag only mattered for the open itself.
  const int fileFlags = fcntl(opened, F_GETFL);
  if (fileFlags < 0 || fcntl(opened, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    why = lastError();
    close(opened);
    return why;
  }
  *fd = opened;
  return Status();
}

Status seekTo(int fd, std::int64_t offset) {
  const off_t at = lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return lastError();
  return at == static_cast<off_t>(offset) ? Status() : Status::failure(EOVERFLOW);
}

Status fileSize(int fd, std::int64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return lastError();
  *size = st.st_size;
  return Status();
}

Status truncateTo(int fd, std::int64_t size) {
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Status() : lastError();
}

Status closeFile(int fd) {
  // After an interrupted close the descriptor is gone on Linux: never retry.
  return close(fd) == 0 || errno == EINTR ? Status() : lastError();
}

Status lockFile(int fd, LockKind kind) {
  const int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Status() : lastError();
}

Status unlockFile(int fd) { return flock(fd, LOCK_UN) == 0 ? Status() : lastError(); }

bool isFileAt(int fd, const std::string& path) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Kind kindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::kMissing : Kind::kOther;
  return S_ISREG(st.st_mode) ? Kind::kRegular : Kind::kOther;
}

Status mayWrite(const std::string& path) {
  // Opening without O_TRUNC changes nothing; it answers as a write would.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return lastError();
  close(fd);
  return Status();
}

std::string resolveLinks(const std::string& path) {
  std::string current = path;
  // As many links as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return current;
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next.empty()) return current;
    current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
  }
  return current;
}

namespace {

// The temporary files this process has made and not yet renamed or removed,
// which a signal that ends the process removes (through the signal chain).
// Changed only with the chain's signals held.
constexpr int kTemporarySlots = 4;
char temporaries[kTemporarySlots][PATH_MAX + 1];
int temporariesTicket = -1;

void removeTemporaries() {
  for (const char* path : temporaries)
    if (path[0] != '\0') unlink(path);  // async-signal-safe
}

// Call with the chain's signals held. A name too long to keep, or one more
// than there are slots for, is simply not removed by a signal.
void armRemoval(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  for (char* slot : temporaries) {
    if (slot[0] != '\0') continue;
    std::memcpy(slot, path.c_str(), path.size() + 1);
    if (temporariesTicket < 0) temporariesTicket = sigchain::arm(removeTemporaries);
    return;
  }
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

// Gives a new file the protections of the file it is to replace: its owner
// and group (only root may give a file away; elsewhere the call fails and
// the file stays the user's) and its permission bits, less the set-ID ones.
Status protectLike(int fd, const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0)
    return fchmod(fd, newFileMode()) == 0 ? Status() : lastError();
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not allowed: the group at least, where the user belongs to it.
    (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  return fchmod(fd, st.st_mode & 0777) == 0 ? Status() : lastError();
}

}  // namespace

Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  // A cleaner in another program may take the new file's lock in the moment
  // before this one does, and remove it: then make another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = temporaryName(target, "XXXXXX");
    int created;
    {
      const sigchain::Hold hold;  // no signal between creating and arming
      created = mkostemps(pattern.data(), static_cast<int>(std::strlen(kTemporaryEnd)), O_CLOEXEC);
      if (created < 0) return lastError();
      armRemoval(pattern);
    }
    Status status = lockFile(created, LockKind::kExclusive);
    if (status.ok()) status = protectLike(created, target);
    if (!status.ok()) {
      close(created);
      removeTemporary(pattern);
      return status;
    }
    if (isFileAt(created, pattern)) {
      *tempPath = pattern;
      *fd = created;
      return Status();
    }
    struct stat st;
    if (fstat(created, &st) != 0 || st.st_nlink != 0) {
      status = Status::failure(EEXIST);  // its name now names another file
      close(created);
      removeTemporary(pattern);
      return status;
    }
    close(created);
    // Removed by a cleaner: nothing is left of it, and its name is free.
    const sigchain::Hold hold;
    disarmRemoval(pattern);
  }
  return Status::failure(EEXIST);
}

void removeAbandonedTemporaries(const std::string& target) {
  const std::string dir = directoryOf(target);
  const std::string base = baseName(target);
  const uid_t me = geteuid();
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (!isTemporaryName(entry->d_name, base)) continue;
    const std::string path = dir + "/" + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    // This user's (a file another user left is theirs to remove, unless root
    // runs this). Its lock free: nobody is writing it. Still the file at that
    // name once locked: not renamed into place, nor removed and made again,
    // meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == me || me == 0) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, path))
      unlink(path.c_str());
    close(fd);
  }
  closedir(listing);
}

void removeTemporary(const std::string& tempPath) {
  const sigchain::Hold hold;
  unlink(tempPath.c_str());
  disarmRemoval(tempPath);
}

Status replaceFile(const std::string& from, const std::string& to) {
  // The old file is locked so that a change under way finishes first; opened
  // for writing, so that a file this user may not write is never replaced.
  const int old = open(to.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (old < 0 && errno != ENOENT) return lastError();
  if (old >= 0) lockFile(old, LockKind::kExclusive);
  Status renamed;
  {
    const sigchain::Hold hold;  // renamed and no longer removed by a signal, at once
    renamed = systemCalls().rename(from, to);
    if (renamed.ok()) disarmRemoval(from);
  }
  if (old >= 0) close(old);  // releases the lock
  if (!renamed.ok()) return renamed;
  // The new name must reach the disk too, or a crash could bring back the
  // old file (or none).
  const int dir = open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return lastError();
  const Status synced = systemCalls().sync(dir);
  close(dir);
  return synced;
}

Status createAnonymous(int* fd) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/consola-es-XXXXXX";
  const sigchain::Hold hold;  // removed before any signal could leave it
  const int created = mkostemp(pattern.data(), O_CLOEXEC);
  if (created < 0) return lastError();
  unlink(pattern.c_str());
  *fd = created;
  return Status();
}

}  // namespace fs
}  // namespace stock
