// The stock files' file-system operations on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "stock/file_system.h"

namespace stock {
namespace fs {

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

OpenResult openRegular(const std::string& path, Access access, int* fd) {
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
  if (opened < 0) return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kError;
  struct stat st;
  if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(opened);
    return OpenResult::kError;
  }
  // Regular files never block; the flag only mattered for the open itself.
  const int fileFlags = fcntl(opened, F_GETFL);
  if (fileFlags < 0 || fcntl(opened, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    close(opened);
    return OpenResult::kError;
  }
  *fd = opened;
  return OpenResult::kOpened;
}

std::int64_t readSome(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done == size;
}

bool seekTo(int fd, std::int64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t fileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

bool truncateTo(int fd, std::int64_t size) {
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool syncFile(int fd) { return fsync(fd) == 0; }

bool closeFile(int fd) {
  // After an interrupted close the descriptor is gone on Linux: never retry.
  return close(fd) == 0 || errno == EINTR;
}

bool lockFile(int fd, LockKind kind) {
  const int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool unlockFile(int fd) { return flock(fd, LOCK_UN) == 0; }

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

OpenResult createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  std::string pattern = target + ".tmp-XXXXXX";
  const int created = mkostemp(pattern.data(), O_CLOEXEC);
  if (created < 0) return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kError;
  struct stat st;
  const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
  if (fchmod(created, mode) != 0) {
    close(created);
    unlink(pattern.c_str());
    return OpenResult::kError;
  }
  *tempPath = pattern;
  *fd = created;
  return OpenResult::kOpened;
}

bool replaceFile(const std::string& from, const std::string& to) {
  const int old = open(to.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (old >= 0) lockFile(old, LockKind::kExclusive);
  const bool renamed = rename(from.c_str(), to.c_str()) == 0;
  if (old >= 0) close(old);  // releases the lock
  if (!renamed) return false;
  // The new name must reach the disk too, or a crash could bring back the
  // old file (or none).
  const int dir = open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = fsync(dir) == 0;
  close(dir);
  return synced;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

namespace {

const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr int kSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);
char interruptPath[PATH_MAX + 1];
struct sigaction previousActions[kSignalCount];
bool armed = false;

extern "C" void removeAndResignal(int sig) {
  unlink(interruptPath);  // async-signal-safe
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  keepOnInterrupt();
  if (path.size() > PATH_MAX) return;
  std::memcpy(interruptPath, path.c_str(), path.size() + 1);
  struct sigaction handler {};
  handler.sa_handler = removeAndResignal;
  sigemptyset(&handler.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &handler, nullptr);
  }
  armed = true;
}

void keepOnInterrupt() {
  if (!armed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  armed = false;
}

}  // namespace fs
}  // namespace stock
