#include "stock/temporary_file.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "stock/file_system_platform.h"

namespace stock {
namespace fs {

namespace {

SystemCalls& sys() { return systemCalls(); }

// How often a new file is made again when a cleaner in another program took
// the one just made (in the moment before it was locked).
constexpr int kCreateAttempts = 8;
// How many fresh names a backup's link tries before it gives up: only a
// folder crowded with such names could exhaust them.
constexpr int kLinkAttempts = 100;
// How long a rename is tried again while another program holds the file it
// replaces (Windows): kRenameRetries times, kRenamePause apart.
constexpr int kRenameRetries = 40;
constexpr std::chrono::milliseconds kRenamePause(50);

}  // namespace

std::string temporaryName(const std::string& target, const std::string& unique) {
  return folderPart(target) + "." + baseName(target) + kTemporaryMark + unique + kTemporaryEnd;
}

std::string freshTemporaryName(const std::string& target) {
  // Seeded by the clock and by where this process keeps the state (which
  // differs between processes): a name already taken is simply tried again
  // by the caller, so only its spread matters.
  static std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&state);
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  char unique[16];
  std::snprintf(unique, sizeof unique, "%08llx",
                static_cast<unsigned long long>(state >> 32) & 0xffffffffull);
  return temporaryName(target, unique);
}

bool isTemporaryName(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + kTemporaryMark;
  const std::string end = kTemporaryEnd;
  if (name.size() < prefix.size() + end.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - end.size(), end.size(), end) != 0)
    return false;
  const std::size_t unique = name.size() - prefix.size() - end.size();
  if (unique < 6 || unique > 8) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + unique; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

namespace {

// createTemporaryBeside() for a file named after `target` with the
// protections of `like`.
Status createTemporaryLike(const std::string& target, const std::string& like,
                           std::string* tempPath, int* fd) {
  FileInfo likeInfo;
  const bool hasLike = sys().inspectPath(like, true, &likeInfo).ok();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name;
    int created = -1;
    {
      const HeldSignals held;  // no signal between creating and arming
      const Status status = sys().createTemporary(target, &name, &created);
      if (!status.ok()) return status;
      const Status armed = platform::armRemoval(name);
      if (!armed.ok()) {
        sys().close(created);
        sys().remove(name);
        return armed;
      }
    }
    Status status = lockFile(created, LockKind::kExclusive);
    if (status.ok()) status = sys().protect(created, hasLike ? &likeInfo : nullptr);
    // Locked, it is safe from cleaners: whether one took it first.
    FileInfo open;
    bool same = false;
    if (status.ok()) status = sameFileAt(created, name, &same, &open);
    if (status.ok() && same) {
      *tempPath = name;
      *fd = created;
      return Status();
    }
    if (status.ok() && open.links != 0)
      status = platform::alreadyExists();  // its name now names another file
    sys().close(created);
    if (!status.ok()) {
      removeTemporary(name);
      return status;
    }
    // Removed by a cleaner: nothing is left of it, and its name is free.
    const HeldSignals held;
    platform::disarmRemoval(name);
  }
  return platform::alreadyExists();
}

}  // namespace

Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  return createTemporaryLike(target, target, tempPath, fd);
}

void removeAbandonedTemporaries(const std::string& target) {
  const std::string folder = folderPart(target);
  const std::string base = baseName(target);
  std::vector<std::string> names;
  if (!sys().listFolder(folder, &names).ok()) return;
  for (const std::string& name : names) {
    if (!isTemporaryName(name, base)) continue;
    const std::string path = folder + name;
    int fd = -1;
    if (!sys().open(path, Purpose::kSweep, &fd).ok()) continue;
    // This user's (a file another user left is theirs to remove, unless root
    // or an administrator runs this). Its lock free: nobody is writing it.
    // Still the file at that name once locked: not renamed into place, nor
    // removed and made again, meanwhile.
    FileInfo info;
    bool mine = false;
    bool same = false;
    if (sys().inspect(fd, &info).ok() && info.regular && sys().owned(fd, &mine).ok() && mine &&
        sys().lock(fd, LockKind::kExclusive, false).ok() && sameFileAt(fd, path, &same).ok() &&
        same)
      sys().remove(path);
    sys().close(fd);
  }
}

void removeTemporary(const std::string& tempPath) {
  const HeldSignals held;
  sys().remove(tempPath);
  platform::disarmRemoval(tempPath);
}

namespace {

// Renames the temporary file `from` over `to`, at once no longer removed by
// a signal; tried again for about two seconds while another program (a
// second stockdb listing it, an antivirus, an editor) holds `to` (Windows).
Status renameOver(const std::string& from, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    {
      const HeldSignals held;
      const Status renamed = sys().rename(from, to);
      if (renamed.ok()) {
        platform::disarmRemoval(from);
        return renamed;
      }
      if (!platform::isHeldByAnother(renamed) || attempt == kRenameRetries) return renamed;
    }
    std::this_thread::sleep_for(kRenamePause);
  }
}

// Makes a rename in the folder of `path` durable, where the system needs
// it: without it a crash could bring back the old name (or none).
Status syncFolderOf(const std::string& path) {
  if (!platform::kFoldersNeedSync) return Status();
  int fd = -1;
  Status status = sys().open(openableFolderOf(path), Purpose::kFolder, &fd);
  if (!status.ok()) return status;
  status = sys().sync(fd);
  sys().close(fd);
  return status;
}

// Copies the whole file `from` into the open file `fd`, and to the disk.
Status copyInto(const std::string& from, int fd) {
  int source = -1;
  Status status = sys().open(from, Purpose::kRead, &source);
  if (!status.ok()) return status;
  std::int64_t size = 0;
  status = fileSize(source, &size);
  if (status.ok()) status = copyStart(source, fd, size, "", "");
  sys().close(source);
  return status.ok() ? syncFile(fd) : status;
}

// Links `file` under a fresh temporary name of `backup` (`*temp`), armed
// for removal like any temporary file.
Status linkAsTemporary(const std::string& file, const std::string& backup, std::string* temp) {
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    const std::string name = freshTemporaryName(backup);
    const HeldSignals held;  // no signal between linking and arming
    const Status linked = sys().link(file, name);
    if (linked.ok()) {
      const Status armed = platform::armRemoval(name);
      if (!armed.ok()) {
        sys().remove(name);
        return armed;
      }
      *temp = name;
      return linked;
    }
    if (!platform::isAlreadyThere(linked)) return linked;
  }
  return platform::alreadyExists();
}

// Prepares the backup of `file` as `backup`: a file with its contents under
// a temporary name, `*temp`, for renameOver() to put in place once `file` is
// replaced. A hard link to it, or where the file system has none (or
// refuses this user one, as Linux's fs.protected_hardlinks may), a copy with
// its owner and permissions.
Status prepareBackup(const std::string& file, const std::string& backup, std::string* temp) {
  const Status linked = linkAsTemporary(file, backup, temp);
  if (linked.ok() || !platform::linksRefused(linked)) return linked;
  int fd = -1;
  Status status = createTemporaryLike(backup, file, temp, &fd);
  if (!status.ok()) return status;
  status = copyInto(file, fd);
  sys().close(fd);
  if (!status.ok()) removeTemporary(*temp);
  return status;
}

// The checks that come before the old file `to`, open as `old` and locked,
// is replaced: a file nobody may write is never replaced, and it must be
// the one expected.
Status checkOldFile(int old, const Replacing& how) {
  FileInfo info;
  Status status = sys().inspect(old, &info);
  if (status.ok() && !info.writable) status = readOnly();
  if (status.ok() && how.expected != nullptr && info.id != *how.expected) status = linkChanged();
  return status;
}

// The end of a replacement: `renamed` is how renaming the new file over the
// old one went. On success the backup made under the temporary name
// `backupTemp` (when there is one) is put in place as `backup`, and
// `*replaced` set; on failure the backup made for it goes, and the
// previous one stays.
Status finishReplacement(Status renamed, const std::string& backupTemp, const std::string& backup,
                         bool* replaced) {
  if (!renamed.ok()) {
    if (!backupTemp.empty()) removeTemporary(backupTemp);
    return renamed;
  }
  *replaced = true;
  if (backupTemp.empty()) return Status();
  const Status kept = renameOver(backupTemp, backup);
  if (kept.ok()) return kept;
  removeTemporary(backupTemp);
  return kept.about(backup);
}

}  // namespace

Status replaceFile(const std::string& from, const std::string& to, const Replacing& how,
                   bool* replaced) {
  *replaced = false;
  // The old file is locked so that a change under way finishes first.
  int old = -1;
  Status status = sys().open(to, Purpose::kGuard, &old);
  std::string backupTemp;
  if (!status.ok()) {
    if (!isMissing(status)) return status;
    // Gone since the save began, when it was reached through links.
    status = how.expected != nullptr ? linkChanged() : Status();
  } else {
    status = lockFile(old, LockKind::kExclusive);
    if (status.ok()) status = checkOldFile(old, how);
    if (!platform::kLockKeptAcrossRename) {
      sys().close(old);
      old = -1;
    }
    if (status.ok() && !how.backup.empty()) {
      status = prepareBackup(to, how.backup, &backupTemp);
      if (!status.ok()) status = status.about(how.backup);
    }
  }
  if (status.ok()) status = renameOver(from, to);
  if (old >= 0) sys().close(old);  // releases the lock
  status = finishReplacement(status, backupTemp, how.backup, replaced);
  return status.ok() ? syncFolderOf(to) : status;
}

}  // namespace fs
}  // namespace stock
