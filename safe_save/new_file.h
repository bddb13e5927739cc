#pragma once

// A new file that replaces another whole, or creates it, only once it is
// complete and durable: until commit() it is a temporary file beside the
// one it replaces (temporary_file.h), and the old file is untouched.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "safe_save/file_system.h"

namespace safe_save {

class NewFile {
 public:
  // Whether the old contents, open as `fd`, are worth keeping as the
  // backup over one that exists (Replacing::worthKeeping).
  using WorthKeeping = std::function<bool(int fd)>;

  NewFile() = default;
  // Abandons a new file never committed (see abandon()).
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Starts a new file that replaces the one at `path` (or the file its
  // links lead to) when commit() succeeds. Temporary files that killed runs
  // left there are removed first.
  //
  // Fails, making nothing, when the folder is missing (isNoDirectory());
  // when `path` is not a regular file, or one nobody may write; or when the
  // folder would refuse the replacement: no new file can be made there, or
  // it is sticky and the file or its backup is another user's (the Status
  // then carries its Status::Folder rule).
  //
  // Links are followed only as followLinks() allows: never a link another
  // user planted in a shared folder (foreignLink()). The file replaced must
  // still be the one they led to (linkChanged()).
  //
  // With `keepBackup`, the old contents are kept as backupOf() the file
  // when it is replaced, unless `worthKeeping` finds nothing in them worth
  // it and a backup exists. A backup that may not be replaced fails the
  // create.
  //
  // Failures are at Stage::kWriting; only commit() fails at
  // Stage::kMakingDurable.
  Status create(const std::string& path, bool keepBackup, WorthKeeping worthKeeping);
  bool isOpen() const { return fd_ >= 0; }

  // Adds `size` bytes. Buffered: a failure may show only at a later write,
  // at flush() or at commit(); once one failed, every later one fails the
  // same.
  Status write(const void* data, std::size_t size);
  // Hands what is buffered to the system.
  Status flush();
  // Writes what is buffered, makes the new file durable and renames it over
  // the old one, holding an exclusive lock on the old one. On failure the
  // new file is removed and the old one stays (the backup may hold the old
  // contents too). At Stage::kMakingDurable the file was replaced but the
  // folder's sync failed: a crash may still bring the old one back. Closes
  // the file either way.
  Status commit();
  // Drops the new file, which never replaces the old one: removed while
  // still locked, so that no other program's cleaner races this one.
  void abandon();

  // The backup create() keeps of `target`.
  static std::string backupOf(const std::string& target) { return target + ".bak"; }

 private:
  // Makes the new file durable and renames it over the old one.
  Status replace();
  // Closes the new file, removing it first when `removeIt`.
  void close(bool removeIt);

  // The folder of the file replaced, held from create() until the new file
  // is closed: the save stays there, whatever becomes of its name.
  HeldFolder folder_;
  int fd_ = -1;
  std::string path_;      // the new file's own name
  std::string replaces_;  // what commit() replaces
  bool backup_ = false;   // commit() keeps the old contents (backupOf)
  WorthKeeping worthKeeping_;
  // Reached through links: the file they led to when the new file was made.
  std::optional<FileId> expected_;
  // Bytes written but not yet handed to the system.
  std::vector<unsigned char> writeBuffer_;
  // The failure of a buffered write, which every later write repeats.
  Status writeFailure_;
};

}  // namespace safe_save
