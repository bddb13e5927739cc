#include "safe_save/new_file.h"

#include <utility>

#include "safe_save/temporary_file.h"

namespace safe_save {

namespace {
SystemCalls& sys() { return systemCalls(); }
using Stage = Status::Stage;

// Large enough that a new file is written in few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kWriteBufferBytes = 1 << 16;
}  // namespace

NewFile::~NewFile() {
  if (isOpen()) abandon();
}

namespace {
// Whether `path` names a regular file or nothing at all (`*kind`, and for a
// file `*id`, when given); otherwise why it cannot be used as a file.
Status regularOrMissing(const std::string& path, Kind* kind = nullptr, FileId* id = nullptr) {
  Kind own = Kind::kMissing;
  if (kind == nullptr) kind = &own;
  const Status looked = kindOf(path, kind, id);
  if (!looked.ok()) return looked;
  if (*kind == Kind::kMissing || *kind == Kind::kRegular) return looked;
  return notRegular(*kind == Kind::kFolder);
}
}  // namespace

Status NewFile::create(const std::string& path, bool keepBackup, WorthKeeping worthKeeping) {
  checkUse(!isOpen(), "create() de un fichero nuevo ya empezado");
  writeBuffer_.clear();
  writeFailure_ = Status();
  // Other programs' changes and saves wait while the file is checked and
  // swept. The guard is named by `path` before links are followed: it is
  // taken only on Windows, where none are, so it is the file's own.
  ChangeGuard guard;
  Status status = guard.take(path);
  std::string target;
  if (status.ok()) status = inStep(steps::kFollowLinks, [&] { return followLinks(path, &target); });
  if (status.ok()) status = inStep(steps::kHoldFolder, [&] { return folder_.hold(target); });
  Kind kind = Kind::kMissing;
  FileId id;
  if (status.ok())
    status = inStep(steps::kLookAtFile, [&] { return regularOrMissing(target, &kind, &id); });
  if (!status.ok()) {
    folder_.release();
    return status.at(Stage::kWriting);
  }
  expected_.reset();
  if (target != path && kind == Kind::kRegular) expected_ = id;
  backup_ = keepBackup;
  worthKeeping_ = std::move(worthKeeping);
  const std::string keep = backup_ ? backupOf(target) : std::string();
  // Whatever would stop the replacement is checked before anything is
  // made: a file or backup its owner made read-only; a file mounted over
  // either name, which cannot be renamed over; a file this user may neither
  // read nor link, which cannot be kept as the backup; a folder whose rules
  // forbid replacing either.
  {
    const Step checks(steps::kChecks);
    if (kind == Kind::kRegular) status = mayWrite(target);
    if (status.ok()) status = mayRenameOver(target);
    if (status.ok() && backup_ && kind == Kind::kRegular) status = mayKeepAsBackup(target);
    if (status.ok() && backup_) status = mayReplaceBackup(keep);
    if (status.ok() && backup_) status = mayRenameOver(keep);
    if (status.ok()) status = mayReplaceIn(target, keep);
  }
  if (status.ok()) {
    status = inStep(steps::kCreateNew, [&] { return createTemporaryBeside(target, &path_, &fd_); });
    if (isDenied(status))
      status = status.inFolder(folderForMessages(target), Status::Folder::kCannotCreate);
  }
  if (!status.ok()) {
    fd_ = -1;
    folder_.release();
    return status.at(Stage::kWriting);
  }
  {
    const Step sweep(steps::kSweep);
    removeAbandonedTemporaries(target);
    if (backup_) sweepBackups(keep, target);
  }
  replaces_ = target;
  return status;
}

Status NewFile::write(const void* data, std::size_t size) {
  checkUse(isOpen(), "write() de un fichero nuevo no empezado");
  if (!writeFailure_.ok()) return writeFailure_;
  const auto* bytes = static_cast<const unsigned char*>(data);
  writeBuffer_.insert(writeBuffer_.end(), bytes, bytes + size);
  return writeBuffer_.size() < kWriteBufferBytes ? Status() : flush();
}

Status NewFile::flush() {
  checkUse(isOpen(), "flush() de un fichero nuevo no empezado");
  if (!writeFailure_.ok() || writeBuffer_.empty()) return writeFailure_;
  const Step step(steps::kWriteNew);
  writeFailure_ = writeAll(fd_, writeBuffer_.data(), writeBuffer_.size()).at(Stage::kWriting);
  writeBuffer_.clear();
  return writeFailure_;
}

Status NewFile::replace() {
  Replacing how;
  if (expected_) how.expected = &*expected_;
  if (backup_) how.backup = backupOf(replaces_);
  how.worthKeeping = worthKeeping_;
  how.fromFd = &fd_;
  // Renamed while still open and locked, so that no other program takes it
  // for an abandoned one in between.
  Status status = flush();
  if (status.ok()) status = inStep(steps::kSyncNew, [&] { return sys().sync(fd_); });
  if (status.ok()) status = inStep(steps::kLookAtFile, [&] { return regularOrMissing(replaces_); });
  if (status.ok()) status = replaceFile(path_, replaces_, how);
  return status.at(Stage::kWriting);
}

Status NewFile::commit() {
  checkUse(isOpen(), "commit() de un fichero nuevo no empezado");
  // The file's guard is held for the whole replacement (replaceFile()
  // requires it) and until the new file is closed: on Windows, while it is
  // open and locked under the old name, no other program can use it.
  ChangeGuard guard;
  const Status guarded = guard.take(replaces_);
  if (!guarded.ok()) {
    close(true);
    return guarded.at(Stage::kWriting);
  }
  const Status committed = replace();
  // Once renamed, its name is no longer its own to remove.
  close(!committed.ok() && committed.stage() != Stage::kMakingDurable);
  return committed;
}

void NewFile::abandon() {
  checkUse(isOpen(), "abandon() de un fichero nuevo no empezado");
  close(true);
}

void NewFile::close(bool removeIt) {
  const Step step(steps::kCleanUp);
  // Removed while still open, and so locked.
  if (removeIt) removeTemporary(path_, fd_);
  if (fd_ >= 0) sys().close(fd_);  // nothing of it matters any more (closed once renamed)
  fd_ = -1;
  folder_.release();
  writeBuffer_.clear();
}

}  // namespace safe_save
