#pragma once

// One Status of file work: what failed and where; and the
// failures the layer names itself or tells apart.

#include <string>
#include <utility>

namespace safe_save {

// The result of a file operation. A failure carries its reason (errno on
// POSIX, GetLastError() on Windows, or one of this project's own codes,
// below), the system call that failed (a SystemCalls entry name) and, when
// it is not the caller's own file, the file it concerns (a backup, or the
// folder a save was refused in). The default Status is a success.
class Status {
 public:
  Status() = default;
  // A failure with the system's error code `code`. A code of 0 still makes
  // a failure: the system gave no reason.
  static Status failure(unsigned long code);
  bool ok() const { return code_ == 0; }
  unsigned long code() const { return code_; }
  // Records that system call `operation` failed. The first call recorded
  // wins.
  Status during(const char* operation) const {
    Status named = *this;
    if (named.operation_ == nullptr) named.operation_ = operation;
    return named;
  }
  // The system call that failed; null when one of this project's own rules
  // refused.
  const char* operation() const { return operation_; }
  // Records the file the failure concerns.
  Status about(std::string file) const {
    Status named = *this;
    named.file_ = std::move(file);
    return named;
  }
  // The file the failure concerns; "" for the caller's own.
  const std::string& file() const { return file_; }
  // A save refused by its folder before it made anything: no new file can
  // be made there (kCannotCreate), or the file or its backup may not be
  // replaced there (kCannotReplace); or a change refused because the file
  // is another user's in a shared folder (kCannotChange). file() is then
  // the folder.
  enum class Folder { kNone, kCannotCreate, kCannotReplace, kCannotChange };
  Status inFolder(std::string folder, Folder rule) const {
    Status named = about(std::move(folder));
    named.folder_ = rule;
    return named;
  }
  Folder folderRule() const { return folder_; }
  // How far the work had got when it failed; the user is told this. In
  // kMakingDurable the new file already has the old one's name, but a crash
  // could still bring the old one back. The first stage recorded wins, and
  // a success stays a success.
  enum class Stage { kUnnamed, kOpening, kReading, kWriting, kMakingDurable };
  Status at(Stage stage) const {
    Status named = *this;
    if (!ok() && named.stage_ == Stage::kUnnamed) named.stage_ = stage;
    return named;
  }
  Stage stage() const { return stage_; }

 private:
  explicit Status(unsigned long code) : code_(code) {}
  unsigned long code_ = 0;
  const char* operation_ = nullptr;
  std::string file_;
  Folder folder_ = Folder::kNone;
  Stage stage_ = Stage::kUnnamed;
};

// This project's own failures, with codes no system gives (on Windows, bit
// 29 marks an application's own codes; errno values are small).
// A symbolic link that another user left in a folder anyone may write, which
// is not followed (see followLinks()).
Status foreignLink();
// The file a name's links lead to is no longer the one they led to when the
// save began.
Status linkChanged();
// Another program replaces the file under its name again and again, and it
// cannot be locked.
Status keptReplaced();
// Another program put another file in the place of the one a save locked
// (a backup is made of that one only).
Status replacedMeanwhile();
// A file, or its backup, that another file is mounted over (a bind mount,
// as a container's volume): it cannot be renamed over, so a save is refused
// before anything is asked.
Status mountPoint();
// A file whose contents a save should keep as its backup but that this user
// may not read (nor link: another user's).
Status unreadable();
// What a file nobody may write gives when it is to be changed: the
// program's own rule, "El fichero es de solo lectura", on every system.
Status readOnly();

// The failure the calling thread's last failed system call left.
Status lastError();
// The failure for a name that is not a regular file: a folder
// (`directory`), or anything else, such as a FIFO or a device.
Status notRegular(bool directory);
// What a write that could put nothing down, and said no more, gives: no room
// left on the device.
Status noRoom();
// Whether a failure means that the name does not exist.
bool isMissing(Status status);
// Whether a failure to create a file means that its directory does not
// exist.
bool isNoDirectory(Status status);
// Whether a failure to create a file means that its directory may not be
// written.
bool isDenied(Status status);
// A description of a failure, in UTF-8, with no line end: this project's
// own words for its own failures, otherwise the system's, in the user's
// language where the system has it.
std::string describe(Status status);

}  // namespace safe_save
