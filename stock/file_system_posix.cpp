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

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A file nobody may write (its owner made it read-only) is never changed,
// not even by root, who may open anything for writing: as on Windows, where
// the read-only attribute stops administrators too.
Status refuseReadOnly(const struct stat& st) {
  return (st.st_mode & 0222) == 0 ? Status::failure(EACCES) : Status();
}

// Permission bits a file created by fopen would get: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

unsigned long renamesWithPosixSemantics() { return 0; }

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
// The reasons a user can meet with the stock files, in the programs' own
// Spanish whatever the locale: a Spanish program does not switch language
// in the middle of a line.
const char* reasonInSpanish(int code) {
  switch (code) {
    case ENOENT:
      return "No existe el fichero o la carpeta";
    case ENOTDIR:
      return "Una parte de la ruta no es una carpeta";
    case EISDIR:
      return "Es una carpeta";
    case EACCES:
      return "Permiso denegado";
    case EPERM:
      return "Operación no permitida";
    case EROFS:
      return "El sistema de ficheros es de solo lectura";
    case ENOSPC:
      return "No queda espacio en el dispositivo";
    case EDQUOT:
      return "Se ha superado la cuota de disco";
    case EIO:
      return "Error de entrada/salida";
    case ENAMETOOLONG:
      return "El nombre es demasiado largo";
    case ELOOP:
      return "Hay demasiados niveles de enlaces simbólicos";
    case EBUSY:
      return "El dispositivo o el recurso está ocupado";
    case ETXTBSY:
      return "El fichero está en uso como programa";
    case EMFILE:
    case ENFILE:
      return "Hay demasiados ficheros abiertos";
    case EFBIG:
      return "El fichero es demasiado grande";
    case EINVAL:
      return "No es un fichero normal";
    default:
      return nullptr;
  }
}
}  // namespace

std::string describe(Status status) {
  if (const char* own = ownDescription(status)) return own;
  const int code = static_cast<int>(status.code());
  if (const char* reason = reasonInSpanish(code)) return reason;
  // Anything else in the system's words, in the user's language and
  // character set as the environment names them, without changing the
  // program's own locale ("C" throughout).
  const locale_t user = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return std::strerror(code);
  std::string text = strerror_l(code, user);
  freelocale(user);
  return text;
}

namespace {

Status systemRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = robust([&] { return ::read(fd, buffer, size); });
  if (n < 0) return lastError();
  *got = static_cast<std::size_t>(n);
  return Status();
}

Status systemWrite(int fd, const void* data, std::size_t size, std::size_t* written) {
  const ssize_t n = robust([&] { return ::write(fd, data, size); });
  if (n < 0) return lastError();
  *written = static_cast<std::size_t>(n);
  return Status();
}

Status systemSync(int fd) {
  return robust([fd] { return fsync(fd); }) == 0 ? Status() : lastError();
}

Status systemRename(const std::string& from, const std::string& to) {
  return robust([&] { return ::rename(from.c_str(), to.c_str()); }) == 0 ? Status() : lastError();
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
  std::string target;
  const Status followed = followLinks(path, &target);
  if (!followed.ok()) return followed;
  // The links were checked: one put in the file's place since is not
  // followed.
  const int opened = robustOpen(target, flags | O_NOFOLLOW, 0666);
  if (opened < 0) return lastError();
  struct stat st;
  Status why;
  if (fstat(opened, &st) != 0)
    why = lastError();
  else if (!S_ISREG(st.st_mode))
    why = notRegular(S_ISDIR(st.st_mode));
  else if (access != Access::kRead)
    why = refuseReadOnly(st);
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
  return robust([&] { return ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? Status()
                                                                              : lastError();
}

Status reserveSpace(int fd, std::int64_t size) {
  if (size <= 0) return Status();
#ifdef FALLOC_FL_KEEP_SIZE
  // Linux's fallocate keeps the length as it is; posix_fallocate would
  // lengthen a shorter file with zeros.
  const int result = robust([&] { return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); });
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return Status();
  return lastError();
#else
  (void)fd;
  return Status();  // nothing to set room aside with
#endif
}

Status closeFile(int fd) {
  // After an interrupted close the descriptor is gone on Linux: never retry.
  return close(fd) == 0 || errno == EINTR ? Status() : lastError();
}

Status lockFile(int fd, LockKind kind) {
  const int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
  return robust([&] { return flock(fd, operation); }) == 0 ? Status() : lastError();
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
  const int fd = robustOpen(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return lastError();
  struct stat st;
  const Status status = fstat(fd, &st) == 0 ? refuseReadOnly(st) : lastError();
  close(fd);
  return status;
}

namespace {
// Whether the link `link` (whose own status is `st`) may be followed: in a
// folder anyone may write and only owners may delete from, only a link of
// this user's or of the folder's owner's is, as Linux's fs.protected_symlinks
// has it. So a link another user planted there never aims this program,
// root's above all, at a file of their choosing.
bool mayFollow(const std::string& link, const struct stat& st) {
  struct stat folder;
  if (stat(directoryOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || st.st_uid == geteuid() || st.st_uid == folder.st_uid;
}
}  // namespace

Status followLinks(const std::string& path, std::string* target) {
  std::string current = path;
  // As many links as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return Status();
    }
    if (!mayFollow(current, st)) return foreignLink();
    std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(current.c_str(), text.data(), text.size());
    if (n < 0) return lastError();
    if (static_cast<std::size_t>(n) >= text.size()) return Status::failure(ENAMETOOLONG);
    std::string next(text.data(), static_cast<std::size_t>(n));
    if (next.empty()) return Status::failure(ENOENT);
    current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
  }
  return Status::failure(ELOOP);
}

namespace {
FileId idOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

Status identify(const std::string& path, FileId* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return lastError();
  *id = idOf(st);
  return Status();
}

namespace {

// The temporary files this process has made and not yet renamed or removed,
// which a signal that ends the process removes (through the signal chain).
// Changed only with the chain's signals held. A save has at most two at
// once (its new file and its backup's); more is a fault, refused as one.
constexpr int kTemporarySlots = 4;
char temporaries[kTemporarySlots][PATH_MAX + 1];
int temporariesTicket = -1;

void removeTemporaries() {
  for (const char* path : temporaries)
    if (path[0] != '\0') unlink(path);  // async-signal-safe
}

// Call with the chain's signals held. A file whose removal cannot be armed
// (a name too long to keep, no slot left, no room in the signal chain) is
// not to be made: the caller removes it and fails.
Status armRemoval(const std::string& path) {
  if (path.size() > PATH_MAX) return Status::failure(ENAMETOOLONG);
  if (temporariesTicket < 0) temporariesTicket = sigchain::arm(removeTemporaries);
  if (temporariesTicket < 0) return Status::failure(EMFILE);
  for (char* slot : temporaries) {
    if (slot[0] != '\0') continue;
    std::memcpy(slot, path.c_str(), path.size() + 1);
    return Status();
  }
  return Status::failure(EMFILE);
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

// createTemporaryBeside() for a file named after `target` with the
// protections of `like`.
Status createTemporaryLike(const std::string& target, const std::string& like,
                           std::string* tempPath, int* fd) {
  // A cleaner in another program may take the new file's lock in the moment
  // before this one does, and remove it: then make another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = temporaryName(target, "XXXXXX");
    int created;
    {
      const sigchain::Hold hold;  // no signal between creating and arming
      created = mkostemps(pattern.data(), static_cast<int>(std::strlen(kTemporaryEnd)), O_CLOEXEC);
      if (created < 0) return lastError();
      const Status armed = armRemoval(pattern);
      if (!armed.ok()) {
        close(created);
        unlink(pattern.c_str());
        return armed;
      }
    }
    Status status = lockFile(created, LockKind::kExclusive);
    if (status.ok()) status = protectLike(created, like);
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

}  // namespace

Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  return createTemporaryLike(target, target, tempPath, fd);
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

namespace {

// Renames `from` over `to`: at once no longer removed by a signal.
Status renameTemporary(const std::string& from, const std::string& to) {
  const sigchain::Hold hold;
  const Status renamed = systemCalls().rename(from, to);
  if (renamed.ok()) disarmRemoval(from);
  return renamed;
}

// Makes a rename in the folder of `path` durable: without it a crash could
// bring back the old name (or none).
Status syncFolderOf(const std::string& path) {
  const int dir = robustOpen(directoryOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return lastError();
  const Status synced = systemCalls().sync(dir);
  close(dir);
  return synced;
}

// Copies the whole file `from` into the open file `fd`, and to the disk.
Status copyInto(const std::string& from, int fd) {
  const int source = robustOpen(from, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (source < 0) return lastError();
  std::int64_t size = 0;
  Status status = fileSize(source, &size);
  if (status.ok()) status = copyStart(source, fd, size, "", "");
  close(source);
  return status.ok() ? syncFile(fd) : status;
}

// Links `file` under a fresh temporary name of `backup` (`*temp`), armed
// for removal like any temporary file.
Status linkAsTemporary(const std::string& file, const std::string& backup, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freshTemporaryName(backup);
    const sigchain::Hold hold;  // no signal between linking and arming
    if (link(file.c_str(), name.c_str()) == 0) {
      const Status armed = armRemoval(name);
      if (!armed.ok()) unlink(name.c_str());
      *temp = name;
      return armed;
    }
    if (errno != EEXIST) return lastError();
  }
  return Status::failure(EEXIST);
}

// Prepares the backup of `file` (locked by the caller) as `backup`: a file
// with its contents under a temporary name, `*temp`, for renameTemporary()
// to put in place once `file` is replaced. A hard link to it, or where the
// file system has none (or refuses this user one, as Linux's
// fs.protected_hardlinks may), a copy with its owner and permissions.
Status prepareBackup(const std::string& file, const std::string& backup, std::string* temp) {
  const Status linked = linkAsTemporary(file, backup, temp);
  const unsigned long failed = linked.code();
  if (linked.ok() || (failed != EPERM && failed != EXDEV && failed != EMLINK &&
                      failed != EOPNOTSUPP && failed != ENOSYS))
    return linked;
  int fd = -1;
  Status status = createTemporaryLike(backup, file, temp, &fd);
  if (!status.ok()) return status;
  status = copyInto(file, fd);
  close(fd);
  if (!status.ok()) removeTemporary(*temp);
  return status;
}

// The checks that come before the old file `to`, open as `old` and locked,
// is replaced, and its backup's preparation (`*backupTemp`).
Status prepareReplacement(int old, const std::string& to, const Replacing& how,
                          std::string* backupTemp) {
  struct stat st;
  if (fstat(old, &st) != 0) return lastError();
  Status status = refuseReadOnly(st);
  if (status.ok() && how.expected != nullptr && idOf(st) != *how.expected) status = linkChanged();
  if (status.ok() && !how.backup.empty()) {
    status = prepareBackup(to, how.backup, backupTemp);
    if (!status.ok()) status = status.about(how.backup);
  }
  return status;
}

}  // namespace

Status replaceFile(const std::string& from, const std::string& to, const Replacing& how,
                   bool* replaced) {
  *replaced = false;
  // The old file is locked so that a change under way finishes first; opened
  // for writing, so that a file this user may not write is never replaced.
  const int old = robustOpen(to, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (old < 0 && errno != ENOENT) return lastError();
  Status status;
  std::string backupTemp;
  if (old < 0) {
    // Gone since the save began, when it was reached through links.
    if (how.expected != nullptr) status = linkChanged();
  } else {
    status = lockFile(old, LockKind::kExclusive);
    if (status.ok()) status = prepareReplacement(old, to, how, &backupTemp);
  }
  if (status.ok()) status = renameTemporary(from, to);
  if (old >= 0) close(old);  // releases the lock
  status = finishReplacement(status, backupTemp, how.backup, renameTemporary, replaced);
  return status.ok() ? syncFolderOf(to) : status;
}

namespace {
// The outermost guard's hold of the chain's signals; only the main thread
// holds them.
sigchain::Hold* outermostHold = nullptr;
int heldDepth = 0;
}  // namespace

HeldSignals::HeldSignals() {
  if (heldDepth++ == 0) outermostHold = new sigchain::Hold;
}

HeldSignals::~HeldSignals() {
  if (--heldDepth > 0) return;
  delete outermostHold;  // a signal held meanwhile is delivered now
  outermostHold = nullptr;
}

std::string temporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

Status createAnonymous(int* fd) {
  const std::string folder = temporaryFolder();
  std::string pattern = folder + "/consola-es-XXXXXX";
  const sigchain::Hold hold;  // removed before any signal could leave it
  const int created = mkostemp(pattern.data(), O_CLOEXEC);
  if (created < 0) return lastError().about(folder);
  unlink(pattern.c_str());
  *fd = created;
  return Status();
}

}  // namespace fs
}  // namespace stock
