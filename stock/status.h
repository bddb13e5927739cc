#pragma once

// One Status from the stock file layer: what failed and where.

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
  bool operator==(const Status& other) const { return code_ == other.code_; }
  bool operator!=(const Status& other) const { return code_ != other.code_; }

 private:
  explicit Status(unsigned long code) : code_(code) {}
  unsigned long code_ = 0;
  const char* operation_ = nullptr;
  std::string file_;
  Folder folder_ = Folder::kNone;
};

}  // namespace fs
}  // namespace stock
