#pragma once

// File operations built on the system-call table (system_calls.h), the
// same on both systems: opening a regular file, following links, locking a
// file that another program may replace, and path helpers. Temporary files
// and replacing a file are in temporary_file.h. Files are open descriptors.
// Operations return a Status, put results in their last parameters, and
// never throw.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "safe_save/status.h"
#include "safe_save/system_calls.h"

namespace safe_save {

// Opens `path` without blocking. Refuses anything but a regular file
// (notRegular()), and a file nobody may write when `access` changes it.
// isMissing() is true only when the name does not exist. Links are
// followed as followLinks() allows; with kNotFollowed, `path` must already
// be the final target, and a link there is refused.
Status openRegular(const std::string& path, Purpose access, int* fd, Links links = Links::kFollow);

// Writes all `size` bytes; fails when they could not all be written.
Status writeAll(int fd, const void* data, std::size_t size);
// Copies the first `size` bytes of `from` over the start of `to`. Fails if
// `from` is shorter. A failure names `fromName` or `toName` ("" for the
// caller's own file).
Status copyStart(int from, int to, std::int64_t size, const std::string& fromName,
                 const std::string& toName);
// The file's length.
Status fileSize(int fd, std::int64_t* size);
// Locks `*fd` (opened from `path` as `access`) for one change (kExclusive)
// or one scan (kShared), waiting as long as needed: after about a second,
// with the wait notice told (setWaitNotice()). If another program
// renamed a new file over `path` meanwhile, the new file is opened and
// locked instead and `*fd` becomes it (-1 if it could not be opened).
// Fails with keptReplaced() if the file keeps being replaced. `links` is
// how `*fd` was opened, and is used to open it again.
Status lockCurrent(const std::string& path, Purpose access, LockKind kind, int* fd,
                   Links links = Links::kFollow);
// Told, once a wait, when a lock has been waited for about a second (one
// that another program holds on the file at `path`, though it may only
// read it): the program's user then learns what it waits for. The wait
// goes on until the lock is had, or a signal ends the program. None by
// default: then a lock is waited for at once, as long as needed.
using WaitNotice = std::function<void(const std::string& path)>;
void setWaitNotice(WaitNotice notice);
// Sets `*same` to whether `fd` is still the file named `path` (false if
// another program renamed a new file over it or removed it). Fills `*open`,
// if given, with what `fd` is. Fails when the system cannot tell.
Status sameFileAt(int fd, const std::string& path, bool* same, FileInfo* open = nullptr);

// Sets `*kind` to what `path` is, links followed (kMissing, a success, when
// it does not exist), and `*id`, if given, for a regular file. Fails when
// the system cannot tell.
enum class Kind { kMissing, kRegular, kFolder, kOther };
Status kindOf(const std::string& path, Kind* kind, FileId* id = nullptr);

// Succeeds if this user may write the existing file at `path`, as opening
// it for writing would find (permission bits, a read-only attribute or file
// system). Root may write any file but one nobody may write.
Status mayWrite(const std::string& path);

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
// The last name of a path: "datos.txt" of "a/b/datos.txt".
std::string baseName(const std::string& path);
// The path's folder part, with its last separator: "a/b/" of
// "a/b/datos.txt", "" of "datos.txt".
std::string folderPart(const std::string& path);

// Keeps the other programs' changes and saves of one file waiting, for
// one change, one scan or one save of it, where the file's own lock cannot
// be kept while it is replaced (Windows; nothing elsewhere): taken before
// the file is opened, let go once it is closed. A save then never meets a
// change of these programs under way, nor a change the file being replaced.
class ChangeGuard {
 public:
  ChangeGuard() = default;
  ~ChangeGuard() { release(); }
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;

  // Waits for the guard of the file named `path`; a guard held before is
  // let go first.
  Status take(const std::string& path);
  void release();

 private:
  void* held_ = nullptr;  // the platform's guard while taken, else null
};

// Holds the folder of `target` (a file's final name, as followLinks()
// gives it) for one save: from hold() until release(), every call on a
// name in it works on that very folder, whatever becomes of its name
// meanwhile (another program renames it while the user types, or puts
// another folder or a link in its place). The folder held must be one
// that the links of its path lead to as followLinks() allows them: else
// replacedMeanwhile(), naming it, and nothing is held. A folder that does
// not exist is not held, and no failure: making a file there fails on its
// own.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder() { release(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  Status hold(const std::string& target);
  void release();

 private:
  int fd_ = -1;  // the platform's hold while held
};

// Tries `attempt` again for about two seconds while it fails because
// another program holds the file (Windows: an editor, an antivirus, a
// program sharing it in a way that refuses this use); then its failure.
Status whileHeld(const std::function<Status()>& attempt);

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

// Makes a new name in the folder of `path` durable (a file created or
// renamed there), where the system needs it: without it a crash could
// bring back the old name, or none.
Status syncFolderOf(const std::string& path);

// Stops the program when `used` is false: `what` was called where a
// contract does not allow it, a bug in the caller that no file could cause.
void checkUse(bool used, const char* what);

// The folder part of `path` as a name that can be opened: "." for a path
// with none.
std::string openableFolderOf(const std::string& path);
// The folder of `path` as the user knows it, for messages: its full path
// where the system can tell it, else openableFolderOf(path).
std::string folderForMessages(const std::string& path);

// Sets the process up for its saves, once at start: a write past the
// process's file-size limit then fails (EFBIG), and is reported and cut
// back as any failed write, instead of ending the program on the spot
// (SIGXFSZ). Nothing to do on Windows.
void setUpProcess();

}  // namespace safe_save
