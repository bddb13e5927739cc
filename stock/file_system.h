#pragma once

// The few file-system operations the stock files need, behind one interface
// so that each platform has its own small file (file_system_posix.cpp). A
// file is an open descriptor; every operation that can fail returns the
// Status it met (what it finds goes to its last parameters) and never
// throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace stock {
namespace fs {

enum class Access {
  kRead,    // read only; the file must exist
  kUpdate,  // read and rewrite in place; the file must exist
  kAppend,  // read and write at the end; created if missing
};

// Why an operation failed, in the system's own terms: errno on POSIX,
// GetLastError() on Windows, or one of the few failures of this project's
// own below. The default Status is a success. A failure may name the file
// it concerns when that is not the file the caller was working on (the
// folder for temporary files, a backup); two Statuses are equal when their
// codes are.
class Status {
 public:
  Status() = default;
  // A failure with the system's error number `code` (0 is taken as a
  // failure whose reason the system did not give).
  static Status failure(unsigned long code);
  bool ok() const { return code_ == 0; }
  unsigned long code() const { return code_; }
  // The same failure, naming `file`.
  Status about(std::string file) const {
    Status named = *this;
    named.file_ = std::move(file);
    return named;
  }
  // The file it names, or "" for the caller's own.
  const std::string& file() const { return file_; }
  bool operator==(const Status& other) const { return code_ == other.code_; }
  bool operator!=(const Status& other) const { return code_ != other.code_; }

 private:
  explicit Status(unsigned long code) : code_(code) {}
  unsigned long code_ = 0;
  std::string file_;
};

// This project's own failures, with codes no system gives (on Windows, bit
// 29 marks an application's own codes; errno values are small).
// A symbolic link that another user left in a folder anyone may write, which
// is not followed (see followLinks()).
Status foreignLink();
// The file a name's links lead to is no longer the one they led to when the
// save began.
Status linkChanged();

// The failure the calling thread's last failed system call left.
Status lastError();
// What a directory (`directory`), or another thing that is not a regular
// file, in a file's place gives.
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
// The words for this project's own failures (foreignLink(), linkChanged()),
// or null for the system's: for the platform's describe().
const char* ownDescription(Status status);
// A description of a failure, in UTF-8, with no line end: this project's
// own words for its own failures, otherwise the system's, in the user's
// language where the system has it.
std::string describe(Status status);

// How many renames this process has made with POSIX semantics (on Windows,
// where the system offers them; always 0 elsewhere): for tests and reports
// that must tell which way a file was replaced.
unsigned long renamesWithPosixSemantics();

// The system calls that the stock files' data goes through, in one table
// that a test may change to make them fail in-process, on every platform,
// as a full disk, a failing device or a refused rename would. The
// operations below reach the system through it.
struct SystemCalls {
  // One read of up to `size` bytes: `*got` of them, 0 at the end.
  Status (*read)(int fd, void* buffer, std::size_t size, std::size_t* got);
  // One write of up to `size` bytes: `*written` of them, maybe fewer.
  Status (*write)(int fd, const void* data, std::size_t size, std::size_t* written);
  Status (*sync)(int fd);
  // Renames the file `from` over `to`.
  Status (*rename)(const std::string& from, const std::string& to);
};
// The table in use, which starts with the system's own calls.
SystemCalls& systemCalls();

// Opens `path` without ever blocking (a FIFO would block a plain open) and
// refuses anything that is not a regular file (notRegular()). isMissing()
// holds only when the name does not exist.
Status openRegular(const std::string& path, Access access, int* fd);

// Reads up to `size` bytes: `*got` is the number read, 0 at the end.
Status readSome(int fd, void* buffer, std::size_t size, std::size_t* got);
// Writes all `size` bytes; fails when they could not all be written.
Status writeAll(int fd, const void* data, std::size_t size);
Status seekTo(int fd, std::int64_t offset);
// Copies the first `size` bytes of `from` over the start of `to`; a failure
// names `fromName` or `toName` (Status::about), "" for the caller's own
// file. A `from` shorter than `size` fails.
Status copyStart(int from, int to, std::int64_t size, const std::string& fromName,
                 const std::string& toName);
// The file's length.
Status fileSize(int fd, std::int64_t* size);
Status truncateTo(int fd, std::int64_t size);
// Makes the file's data durable on its device.
Status syncFile(int fd);
Status closeFile(int fd);

enum class LockKind { kShared, kExclusive };
// Advisory whole-file lock, waiting for other programs as long as needed.
// It belongs to this descriptor and goes with it when it is closed.
Status lockFile(int fd, LockKind kind);
Status unlockFile(int fd);
// Whether `fd` is still the file that `path` names (another program may have
// replaced the file by renaming a new one over it).
bool isFileAt(int fd, const std::string& path);

// What a name stands for, links followed.
enum class Kind { kMissing, kRegular, kOther };
Kind kindOf(const std::string& path);

// Whether this user may write the existing file at `path`, as opening it for
// writing would find (permission bits, a read-only attribute or file system;
// root may write any file): a success, or why not.
Status mayWrite(const std::string& path);

// The name a write to `path` must replace: `path` itself, or the file its
// chain of symbolic links finally names, so that a link keeps linking.
// A link is followed only as Linux's protection of shared folders allows,
// whatever the system's own setting: a link in a folder that anyone may
// write and only owners may delete from (sticky, as /tmp) is followed only
// when it belongs to this user or to the folder's owner; otherwise
// foreignLink(). On Windows, where links are rare, the name is taken as it
// is.
Status followLinks(const std::string& path, std::string* target);

// Which file a name stands for (links followed): the same two numbers for
// the same file, whatever its names.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileId& other) const {
    return device == other.device && number == other.number;
  }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};
Status identify(const std::string& path, FileId* id);

// The characters that end a folder's name in a path: "/" ("/" and "\\" on
// Windows).
extern const char kSeparators[];
// The last name of a path: "Productos.dat" of "a/b/Productos.dat".
std::string baseName(const std::string& path);

// A temporary file of a file is named after it, hidden and marked with the
// package's name so that no user would choose it:
// ".<file>.consola-es-<unique>.tmp", where <unique> is six (POSIX) to eight
// (Windows) letters and digits.
inline constexpr char kTemporaryMark[] = ".consola-es-";
inline constexpr char kTemporaryEnd[] = ".tmp";
// The temporary name of `target` (a path) with `unique` as its unique part.
std::string temporaryName(const std::string& target, const std::string& unique);
// A temporary name of `target` with eight hexadecimal digits of its own,
// different at each call (and, most likely, from other processes'): for a
// file made where no system call picks the name (a link, Windows' files).
std::string freshTemporaryName(const std::string& target);
// Whether `name` (a name within a directory) is exactly a temporary file of
// the file whose name is `base`.
bool isTemporaryName(const std::string& name, const std::string& base);

// Creates a new empty file beside `target` under a fresh temporary name
// (temporaryName()), opened for writing, with
// the permission bits `target` has (never its set-user-ID or set-group-ID
// bits) or would get if created, and its owner and group where the system
// allows it (to root). The file is locked for as long as it is open here, so
// that removeAbandonedTemporaries() in another program leaves it alone. From
// its creation on, a signal that ends the program removes it (no signal can
// fall in between), until replaceFile() renames it or removeTemporary()
// removes it. isNoDirectory() and isDenied() tell the failures of a
// directory that does not exist or may not be written.
Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd);

// Removes the temporary files beside `target` that programs which ended
// without cleaning up (killed, or the machine stopped) left, each one only
// after taking its lock: a program still writing one holds its lock, and its
// file stays. Only regular files named exactly as temporary files are
// (isTemporaryName) are removed, and on POSIX only those owned by the user
// who runs the program (any, for root): never a user's own file that merely
// looks like one.
void removeAbandonedTemporaries(const std::string& target);

// Removes a temporary file made by createTemporaryBeside() (still open or
// not), and stops signals from removing it.
void removeTemporary(const std::string& tempPath);

// What a replacement checks and keeps besides (see replaceFile()).
struct Replacing {
  // When set, the old `to` must still be this file (it was reached through
  // links that may have changed since): otherwise linkChanged().
  const FileId* expected = nullptr;
  // When not empty, the old `to`'s contents are kept under this name, beside
  // it: a hard link where the file system has them (the same file, its
  // owner and permissions), else a copy with the same owner and permissions.
  // The backup it replaces is gone. A failure names it (Status::about).
  std::string backup;
};

// Renames the temporary file `from` (still open, and still locked, so that
// no cleaner takes it meanwhile) over `to` in the same directory, and makes the rename durable.
// `to` is replaced whole or not at all. A program making a change to the old `to` under an
// exclusive lock finishes it first; one that waits to lock it afterwards finds it replaced
// (isFileAt). When another program holds `to` open in a way that stops the rename (Windows), it is
// tried again for about two seconds. Fails, replacing nothing, when the old `to` exists and may not
// be written (mayWrite), or when `how` is not met. On success `from` no longer needs removing.
// `*replaced` tells whether the rename was made: it may be while the call fails, when the rename
// could not be made durable.
Status replaceFile(const std::string& from, const std::string& to, const Replacing& how,
                   bool* replaced);

// The end of replaceFile(), the same on every platform: `renamed` is how
// renaming the new file over the old one went. On success the backup made
// under the temporary name `backupTemp` (when there is one) is put in place
// as `backup` with `putInPlace`, and `*replaced` set; on failure the backup
// made for it goes, and the previous one stays.
Status finishReplacement(Status renamed, const std::string& backupTemp, const std::string& backup,
                         Status (*putInPlace)(const std::string& from, const std::string& to),
                         bool* replaced);

// Sets aside room on the device for the first `size` bytes of the file,
// without changing its length, so that writing them later cannot fail for
// want of room. A success where the file system cannot set room aside.
Status reserveSpace(int fd, std::int64_t size);

// Holds the signals that end a program (Ctrl-C, a hangup, a termination; on
// Windows the console's control events) for the life of the guard, for a
// change that must never be left half made: one that arrives meanwhile
// takes effect when the last guard goes. Guards may nest.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// The system's folder for temporary files (TMPDIR, else /tmp; on Windows
// GetTempPath's).
std::string temporaryFolder();

// Opens a new file that has no name (or one that is removed at once, in the
// system's folder for temporary files), for reading and writing: nothing of
// it is left once it is closed, whatever ends the program. A failure names
// the folder (Status::about).
Status createAnonymous(int* fd);

}  // namespace fs
}  // namespace stock
