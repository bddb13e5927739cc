#pragma once

// What each platform's file (file_system_posix.cpp, file_system_windows.cpp)
// gives the safe saving of files besides its table of system calls: the
// failures it names in its own codes, the few rules in which the systems
// truly differ, and the arming of a temporary file's removal. For the
// layer's own files only.

#include <cstdint>
#include <string>
#include <vector>

#include "safe_save/file_system.h"

namespace safe_save {
namespace platform {

// The system's own calls, one for each entry of the table of system calls
// (system_calls.def, where each is described).
#define SAFE_SAVE_SYSTEM_CALL(entry, function, ...) Status function(__VA_ARGS__);
#include "safe_save/system_calls.def"
#undef SAFE_SAVE_SYSTEM_CALL

// How many renames this process has made with POSIX semantics (on Windows,
// where the system offers them; always 0 elsewhere): for tests that must
// tell which way a file was replaced.
unsigned long renamesWithPosixSemantics();

// Failures in the system's own codes.
Status alreadyExists();
Status tooManyLinks();  // a chain of links longer than the system follows
Status tooManyFiles();  // no room to keep one more file's removal armed
Status missing();       // no such file (a link with an empty text)
Status notPermitted();  // what removing another user's name from a sticky folder gives
// The user this program runs as (POSIX; 0 on Windows, which reports no
// links to follow).
std::uint64_t thisUser();
// Whether a failure to make a name means that the name is taken.
bool isAlreadyThere(Status status);
// Whether a call failed because the file system does not do it (a rename
// that may not replace, on some FUSE and network file systems).
bool isUnsupported(Status status);
// Whether a failure to make a hard link means that the file system (or the
// system, for this user) has none to give, so a copy must do instead.
bool linksRefused(Status status);
// Whether `path` (its folder's full path and its name) is listed among the
// system's mount points, for a system that does not tell a name's mount
// (Linux before 5.8, an emulator): /proc/self/mountinfo. Never on Windows.
bool listedAsMountPoint(const std::string& path);
// Whether a failure to change a file's permission bits means that its file
// system keeps none (FAT, exFAT: ENOSYS, EOPNOTSUPP, or EPERM to the file's
// own owner). Never on Windows, where nothing is changed.
bool modesRefused(Status status);
// Whether an opening or a rename failed because another program holds the
// file, so that trying again shortly may succeed (Windows).
bool isHeldByAnother(Status status);
// Whether a lock not waited for (Wait::kNo) failed because another
// program holds one.
bool isLockHeld(Status status);

// Whether the old file's lock may be kept across the rename that replaces
// it. POSIX: yes, so that no change can slip in between, and a second save
// waits for the whole of the first. Windows: no, a locked or open file can
// be neither copied (for its backup) nor renamed over, so the lock is let
// go once the old file is checked; every change and save takes the file's
// guard instead (SystemCalls::guard, ChangeGuard).
extern const bool kLockKeptAcrossRename;
// Whether a rename is durable only once its folder is synced (POSIX); on
// Windows it is written through.
extern const bool kFoldersNeedSync;
// Whether the system reports symbolic links, in folders as in file names
// (POSIX); Windows reports none, and follows them itself.
extern const bool kReportsLinks;

// The full path of `path`, for messages and names that must not depend on
// the current folder; `path` itself when the system cannot tell it.
std::string fullPath(const std::string& path);

// This machine's name (its host name; on Linux with the number of the
// process's pid namespace, so that two containers of one host name never
// take each other's processes for their own); "" when the system does not
// tell it.
std::string machineName();
// This process's number, and whether the process numbered `pid` runs on
// this machine now (unsure counts as running).
std::uint64_t processNumber();
bool processRuns(std::uint64_t pid);

// Whether this process may remove or replace any name in a folder, whoever
// owns it: root on POSIX (where a sticky folder stops everybody else), an
// administrator on Windows.
bool actsForAnyOwner();

// The removal of a temporary file when a signal (POSIX) or a console's
// control event (Windows) ends the program. Call both with HeldSignals
// held, so that no signal falls between making a file and arming its
// removal. A file whose removal cannot be armed (a name too long to keep, no
// place left) is not to be made: the caller removes it and fails.
Status armRemoval(const std::string& path);
// Makes the signal that would remove `path` (armed) rename it over `to`
// instead: a backup set aside goes back to its name. An empty `to` makes it
// a removal again.
void armPutBack(const std::string& path, const std::string& to);
void disarmRemoval(const std::string& path);

}  // namespace platform
}  // namespace safe_save
