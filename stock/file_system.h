#pragma once

// The few file-system operations the stock files need. Every system call
// they make goes through one table, SystemCalls, with a named entry per
// call that each platform fills from its own small file
// (file_system_posix.cpp, file_system_windows.cpp) and that a test may
// change to make any call fail, in-process and on every platform. What is
// built of those calls (opening a regular file, following links, a
// temporary file's life, replacing a file) is written once, here and in
// temporary_file.h, for both systems. A file is an open descriptor; every
// operation that can fail returns the Status it met (what it finds goes to
// its last parameters) and never throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stock/status.h"

namespace stock {
namespace fs {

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

// What a name or an open file is, as the system tells it.
struct FileInfo {
  bool regular = false;  // a regular file (not a folder, a device, a FIFO)
  bool folder = false;
  bool link = false;      // a symbolic link itself (never on Windows)
  bool writable = false;  // someone may write it: not made read-only
  bool shared = false;    // a folder anyone may write, and only owners delete from
  bool sticky = false;    // a folder whose names only their owners (or the
                          // folder's, or root) may remove or replace
  FileId id;
  std::int64_t size = 0;
  std::uint64_t links = 0;  // the names it has; 0 once removed
  std::uint64_t owner = 0;  // the user and group it belongs to (POSIX)
  std::uint64_t group = 0;
  std::uint32_t mode = 0;  // its permission bits (POSIX)
};

// Why a file is opened, which each platform turns into its own way of
// opening it. Names are opened as they are: a symbolic link in the last
// place is refused (followLinks() finds the file first).
enum class Purpose {
  // What the record files open a stock file for (openRegular()):
  kRead,    // to read it; it must exist
  kUpdate,  // to read it and rewrite records in place; it must exist
  kAppend,  // to read it and write at its end; created if missing
  // And what the layer itself opens files for:
  // To learn whether this user may write it, changing nothing. As every
  // open of a stock file, a symbolic link in the last place is refused.
  kWriteCheck,
  // To lock the old file before a new one replaces it: for writing on POSIX
  // (so that a file this user may not write is never replaced), for reading
  // on Windows.
  kGuard,
  // The same, before a backup of the old file is made: on Windows for
  // deleting too, which fails at once while another program holds the file
  // without sharing its deletion, as the backup's link, a name of the same
  // file, could then be neither renamed into place nor removed.
  kGuardBeforeBackup,
  // A temporary file another program may have left: for reading.
  kSweep,
  // A folder, to make a rename in it durable.
  kFolder,
};

enum class LockKind { kShared, kExclusive };

// Whether a look at a name follows the symbolic links it leads through.
enum class Links { kFollow, kNotFollowed };

// Whether a lock waits for another program that holds one.
enum class Wait { kAsLongAsNeeded, kNo };

// What a test may put before every call of the table, to make any entry
// fail by its name; none in the programs. One at a time (callHook()).
class CallHook {
 public:
  virtual ~CallHook() = default;
  // Runs before the call named `name`: a failure it returns is the call's,
  // and the call is not made. `*bytes` is the call's first size (the bytes
  // a read or a write asks for; null for other calls), which it may make
  // smaller, as a disk that fills up cuts a write short.
  virtual Status before(const char* name, std::size_t* bytes) = 0;
  // Runs after a call that was made, which returned `made`: what the call
  // returns instead (a close that fails has still closed).
  virtual Status after(const char* name, Status made) = 0;
};
// The hook in place, or null.
CallHook*& callHook();

namespace detail {
inline std::size_t* sizeIn(std::size_t& value) { return &value; }
template <typename T>
std::size_t* sizeIn(T&) {
  return nullptr;
}
}  // namespace detail

// One entry of the table: a system call and its name, which a failure it
// returns carries (Status::operation()).
template <typename... Params>
struct Call {
  const char* name = nullptr;
  Status (*function)(Params...) = nullptr;
  Status operator()(Params... params) const {
    CallHook* const hook = callHook();
    Status status;
    if (hook == nullptr) {
      status = function(params...);
    } else {
      std::size_t* bytes = nullptr;
      ((bytes = bytes != nullptr ? bytes : detail::sizeIn(params)), ...);
      status = hook->before(name, bytes);
      if (status.ok()) status = hook->after(name, function(params...));
    }
    return status.ok() ? status : status.during(name);
  }
};

// The system calls the stock files make, one entry each, in the manner of
// a database's table of system calls: the operations below reach the
// system only through it.
struct SystemCalls {
  // Opens `path` for `purpose`, never blocking (a FIFO would block a plain
  // open).
  Call<const std::string&, Purpose, int*> open;
  Call<int> close;
  // One read of up to `size` bytes: `*got` of them, 0 at the end.
  Call<int, void*, std::size_t, std::size_t*> read;
  // One write of up to `size` bytes: `*written` of them, maybe fewer.
  Call<int, const void*, std::size_t, std::size_t*> write;
  Call<int, std::int64_t> seek;
  Call<int, std::int64_t> truncate;
  // Makes the file's data durable on its device.
  Call<int> sync;
  // What the open file is.
  Call<int, FileInfo*> inspect;
  // What a name is: what its links lead to, or the link itself.
  Call<const std::string&, Links, FileInfo*> inspectPath;
  // The text of the symbolic link `path`.
  Call<const std::string&, std::string*> readLink;
  // Advisory whole-file lock, belonging to this descriptor and going with
  // it when it is closed: waiting as long as another program holds one, or
  // failing at once.
  Call<int, LockKind, Wait> lock;
  Call<int> unlock;
  // Whether the open file belongs to this user, or this user may act as its
  // owner (root, an administrator).
  Call<int, bool*> owned;
  // Creates a new file for reading and writing under a fresh temporary name
  // of `target` (temporaryName()), which no file had: `*path`, `*fd`.
  Call<const std::string&, std::string*, int*> createTemporary;
  // Gives the open file the owner, group and permission bits of `like`
  // (never the set-ID bits; the owner only where the system allows), or with
  // no `like` those a new file would get. Nothing to do on Windows.
  Call<int, const FileInfo*> protect;
  // Makes `name` a new name (a hard link) of the file `existing`.
  Call<const std::string&, const std::string&> link;
  // Renames `from` over `to`.
  Call<const std::string&, const std::string&> rename;
  Call<const std::string&> remove;
  // The names in the folder of the path prefix `folder` ("" for the current
  // one, else ending in a separator).
  Call<const std::string&, std::vector<std::string>*> listFolder;
};
// The table in use, which starts with the system's own calls.
SystemCalls& systemCalls();
// The names of the table's entries, in its order.
const std::vector<std::string>& callNames();

// Opens `path` without ever blocking and refuses anything that is not a
// regular file (notRegular()), or, to change, a file nobody may write.
// isMissing() holds only when the name does not exist. Links are followed
// as followLinks() allows.
Status openRegular(const std::string& path, Purpose access, int* fd);

// Writes all `size` bytes; fails when they could not all be written.
Status writeAll(int fd, const void* data, std::size_t size);
// Copies the first `size` bytes of `from` over the start of `to`; a failure
// names `fromName` or `toName` (Status::about), "" for the caller's own
// file. A `from` shorter than `size` fails.
Status copyStart(int from, int to, std::int64_t size, const std::string& fromName,
                 const std::string& toName);
// The file's length.
Status fileSize(int fd, std::int64_t* size);
// Locks the file open as `*fd`, which was opened from `path` as `access`,
// for one change (kExclusive) or one scan (kShared), waiting as long as
// needed. When another program has meanwhile replaced the file under its
// name (renamed a new one over it), the file now at that name is opened in
// its place and locked instead, and `*fd` is that one; -1 when it could not
// be opened. keptReplaced() when the file is replaced again and again.
Status lockCurrent(const std::string& path, Purpose access, LockKind kind, int* fd);
// Another program replaces the file under its name again and again, and it
// cannot be locked.
Status keptReplaced();
// Whether `fd` is still the file that `path` names: `*same` (another program
// may have replaced the file by renaming a new one over it, or removed it:
// then false). `*open` (when given) is what the open file is. A failure
// when the system cannot tell.
Status sameFileAt(int fd, const std::string& path, bool* same, FileInfo* open = nullptr);

// What a name stands for, links followed: `*kind`, kMissing when the name
// does not exist (a success); a failure when the system cannot tell.
// `*id` (when given) is which file it is, for kRegular.
enum class Kind { kMissing, kRegular, kFolder, kOther };
Status kindOf(const std::string& path, Kind* kind, FileId* id = nullptr);

// Whether this user may write the existing file at `path`, as opening it for
// writing would find (permission bits, a read-only attribute or file system;
// root may write any file, but never one nobody may write): a success, or
// why not.
Status mayWrite(const std::string& path);
// What a file nobody may write gives when it is to be changed: the
// program's own rule, "El fichero es de solo lectura", on every system.
Status readOnly();

// The name a write to `path` must replace: `path` itself, or the file its
// chain of symbolic links finally names, so that a link keeps linking.
// A link is followed only as Linux's protection of shared folders allows,
// whatever the system's own setting: a link in a folder that anyone may
// write and only owners may delete from (sticky, as /tmp) is followed only
// when it belongs to this user or to the folder's owner; otherwise
// foreignLink(). On Windows, where the system reports no links, the name is
// taken as it is.
Status followLinks(const std::string& path, std::string* target);

// The characters that end a folder's name in a path: "/" ("/" and "\\" on
// Windows).
extern const char kSeparators[];
// The last name of a path: "Productos.dat" of "a/b/Productos.dat".
std::string baseName(const std::string& path);
// The path's folder part, with its last separator: "a/b/" of
// "a/b/Productos.dat", "" of "Productos.dat".
std::string folderPart(const std::string& path);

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

 private:
  void* held_ = nullptr;  // the platform's own guard (POSIX: sigchain's)
};

// The folder part of `path` as a name that can be opened: "." for a path
// with none.
std::string openableFolderOf(const std::string& path);
// The folder of `path` as the user knows it, for messages: its full path
// where the system can tell it, else openableFolderOf(path).
std::string folderForMessages(const std::string& path);

// Sets the process up for the stock files, once at start: a write past the
// process's file-size limit then fails (EFBIG), and is reported and cut
// back as any failed write, instead of ending the program on the spot
// (SIGXFSZ). Nothing to do on Windows.
void setUpProcess();

}  // namespace fs
}  // namespace stock
