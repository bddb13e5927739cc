#pragma once

// One Status from the stock file layer: what failed and where; and the
// failures the layer names itself or tells apart.

#include <string>
#include <utility>

namespace stock {
namespace fs {

// What failed, where: the system's reason (errno on POSIX, GetLastError()
// on Windows, or one of this project's own failures, in file_system.h), the
// system call that met it (an entry of SystemCalls, by name) and, when it
// is not the file the caller was working on (a backup, or the folder a save
// was refused in), the file it concerns. The default Status is a success.
// Two Statuses are equal when their reasons are: the call and the file say
// where, not what.
class Status {
 public:
  Status() = default;
  // A failure with the system's error number `code` (0 is taken as a
  // failure whose reason the system did not give).
  static Status failure(unsigned long code);
  bool ok() const { return code_ == 0; }
  unsigned long code() const { return code_; }
  // The same failure, met by the system call `operation` (a name of the
  // table's); the first call named stays.
  Status during(const char* operation) const {
    Status named = *this;
    if (named.operation_ == nullptr) named.operation_ = operation;
    return named;
  }
  // The system call that failed, or null for a failure of this project's
  // own rules.
  const char* operation() const { return operation_; }
  // The same failure, naming `file`.
  Status about(std::string file) const {
    Status named = *this;
    named.file_ = std::move(file);
    return named;
  }
  // The file it names, or "" for the caller's own.
  const std::string& file() const { return file_; }
  // What a save refused for a rule of the folder the file is in, before it
  // made anything: no new file can be made there (kCannotCreate), or the
  // file or its backup may not be replaced there (kCannotReplace). file()
  // is then that folder.
  enum class Folder { kNone, kCannotCreate, kCannotReplace };
  Status inFolder(std::string folder, Folder rule) const {
    Status named = about(std::move(folder));
    named.folder_ = rule;
    return named;
  }
  Folder folderRule() const { return folder_; }
  // How far the work on a stock file had gone when it failed, which is what
  // its user is told: opening the file, reading it, writing it, or making
  // durable a replacement already made (the new file is under the old one's
  // name, but a crash of the machine may still bring the old one back).
  // Named by the stock file layer; the first stage named stays. A success
  // stays a success.
  enum class Stage { kUnnamed, kOpening, kReading, kWriting, kMakingDurable };
  Status at(Stage stage) const {
    Status named = *this;
    if (!ok() && named.stage_ == Stage::kUnnamed) named.stage_ = stage;
    return named;
  }
  Stage stage() const { return stage_; }
  bool operator==(const Status& other) const { return code_ == other.code_; }
  bool operator!=(const Status& other) const { return code_ != other.code_; }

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

}  // namespace fs
}  // namespace stock
