#pragma once

// A temporary file's whole life, the same on every system: made beside the
// file it is to replace, its removal armed against the signals that end the
// program, then either renamed over that file or removed; and the ones
// programs killed outright left behind, swept by the next save.
//
//            createTemporaryBeside()
//   (none) ----------------------------> OPEN: named, locked, and removed
//                                        by a signal that ends the program
//                                          |                     |
//                     replaceFile() renames it         removeTemporary()
//                     (and may then fail to make            |
//                      the rename durable:                  |
//                      Stage::kMakingDurable)               |
//                                          v                     v
//                  RENAMED: the file's new contents      GONE: removed,
//                  under its name, no longer ours        disarmed
//
//   A replaceFile() that fails before its rename leaves the file OPEN: its
//   owner removes it (the save that made it does). A program killed with SIGKILL,
//   or a machine that stops, leaves an OPEN file behind, unlocked:
//   removeAbandonedTemporaries() removes it.
//
// A backup (Replacing::backup) lives the same life under a temporary name
// of its own: a hard link to the old file, renamed over the backup before
// the new file is renamed over the old one, so that the contents being
// replaced are at every moment under the file's name or the backup's.

#include <cstdint>
#include <functional>
#include <string>

#include "safe_save/file_system.h"

namespace safe_save {

// A temporary file of a file is named after it, hidden and marked with the
// package's name so that no user would choose it:
// ".<file>.consola-es-<machine>.<process>.<unique>.tmp", where <machine>
// and <process> name the maker (makerMark()) and <unique> is eight
// hexadecimal digits (freshTemporaryName). Earlier versions made
// ".<file>.consola-es-<unique>.tmp", and on POSIX six letters and digits
// as <unique> (mkostemps picked them): a sweep knows those too.
inline constexpr char kTemporaryMark[] = ".consola-es-";
inline constexpr char kTemporaryEnd[] = ".tmp";
// "<machine>.<process>." for this process: the machine's name in letters,
// digits and '-' (at most 40 of them), and the process's number. A sweep on
// this machine can so tell whether the maker of a name still runs, and one
// on another machine (a network folder, whose locks may not reach it)
// leaves the name alone.
std::string makerMark();
// The mark of the process numbered `process` on this machine.
std::string makerMarkOf(std::uint64_t process);
// The temporary name of `target` (a path) with `unique` as its unique part
// (the maker's mark included).
std::string temporaryName(const std::string& target, const std::string& unique);
// A temporary name of `target` with eight hexadecimal digits of its own,
// different at each call (and, most likely, from other processes'): a
// name taken is simply tried again with another.
std::string freshTemporaryName(const std::string& target);
// Whether `name` (a name within a directory) is exactly a temporary file of
// the file whose name is `base`; `*maker`, when given, is its maker's mark
// ("" in an earlier version's name).
bool isTemporaryName(const std::string& name, const std::string& base,
                     std::string* maker = nullptr);

// How long a temporary name made on another machine, or by an earlier
// version, is left alone after its file was last written: its maker may
// still be writing it, and no lock of this machine's tells.
inline constexpr std::int64_t kAbandonedAfterSeconds = 24 * 60 * 60;

// Creates a new empty file beside `target` under a fresh temporary name
// (temporaryName()), opened for writing, with the permission bits `target`
// has (never its set-user-ID or set-group-ID bits) or would get if created,
// and its owner and group where the system allows it (to root). The file is
// locked for as long as it is open here, so that removeAbandonedTemporaries()
// in another program leaves it alone. From its creation on, a signal that
// ends the program removes it (no signal can fall in between), until
// replaceFile() renames it or removeTemporary() removes it; a file whose
// removal cannot be armed is not made. isNoDirectory() and isDenied() tell
// the failures of a directory that does not exist or may not be written.
Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd);

// Whether a save may replace `target` and, when not empty, its backup
// `backup`, as the rules of their folder have it, asked before anything is
// made: in a sticky folder (as /tmp) that is not this user's, a name of
// another user's may be neither removed nor replaced, unless this user acts
// for any owner (root, an administrator). A refusal is marked
// Status::Folder::kCannotReplace and names the folder.
Status mayReplaceIn(const std::string& target, const std::string& backup);

// Whether a new file may be renamed over `name` (nothing there is fine):
// not when another file is mounted over that name (a bind mount, a
// container's volume), which no rename can replace: mountPoint(), naming
// it. A file on another device than its folder is taken for one.
Status mayRenameOver(const std::string& name);

// Whether the contents of the existing file `target` can be kept as its
// backup: this user may read it, or link it (its owner). Else unreadable().
Status mayKeepAsBackup(const std::string& target);

// Whether `backup` may be replaced by a backup: nothing there, a regular
// file someone may write, or a symbolic link (the link itself is replaced).
// A folder, another kind of file or a file nobody may write is never
// replaced: the failure names it.
Status mayReplaceBackup(const std::string& backup);

// Removes the temporary files that programs killed (or stopped by a
// crash) left beside `target`. A file is removed only once its maker is
// provably gone (a process of this machine that no longer runs; for a
// name made elsewhere, or by an earlier version, only past
// kAbandonedAfterSeconds since it was written) and its lock is taken: a
// program still writing it holds the lock. Only regular files named
// exactly as temporary files are removed, and only this user's (any
// user's, for root or an administrator). Best effort: what cannot be
// removed stays.
void removeAbandonedTemporaries(const std::string& target);

// The same sweep for the temporary names of `backup`, the backup of the
// data file `data`: a name of the data file itself is removed, and an
// older backup that a save set aside is put back where no backup is, or
// where the backup is only the data file again (one more name of it, or a
// copy) or empty (all left by a save killed, or cut off by a power cut,
// while it replaced the backup); elsewhere it is removed, a newer backup
// having taken its place. Only while no save holds the data file.
void sweepBackups(const std::string& backup, const std::string& data);

// Removes a temporary file made by createTemporaryBeside() (still open or
// not), and stops signals from removing it. Still open as `fd`, and its
// only name, it is emptied first: a file system that refuses to remove a
// name on a full disk (ntfs-3g: ENOSPC) then keeps none of its room.
void removeTemporary(const std::string& tempPath, int fd = -1);

// What a replacement checks and keeps besides (see replaceFile()).
struct Replacing {
  // When set, the old `to` must still be this file (it was reached through
  // links that may have changed since): otherwise linkChanged().
  const FileId* expected = nullptr;
  // When not empty, the old `to`'s contents are kept under this name, beside
  // it: a hard link where the file system has them (the same file, its
  // owner and permissions), else a copy with the same owner and permissions.
  // It is put in place before `to` is replaced, so that the old contents
  // are under one name or the other at every moment; the backup it replaces
  // is kept under a temporary name until `to` is replaced, and put back
  // when `to` cannot be (where the file system has links to keep it by).
  // A failure names it (Status::about).
  std::string backup;
  // Whether the file open as `fd` holds anything worth keeping as a backup
  // (unset: every file does). Old contents that hold nothing do not
  // replace a backup that holds something: they stay where they are, and
  // so does the backup. A file that cannot be read counts as holding
  // something.
  std::function<bool(int fd)> worthKeeping;
  // When set, `from` open as this descriptor: closed (and set to -1) as
  // soon as it is renamed, before the old `to`'s lock is let go, so that a
  // program waiting for that lock finds the new file closed (a FUSE file
  // system may show another program's file still open as zeros).
  int* fromFd = nullptr;
};

// Renames the temporary file `from` over `to` (same folder) and makes the
// rename durable; `to` is replaced whole or not at all. `from` stays open
// and locked meanwhile, so no sweep takes it. A change to the old `to`
// under way finishes first; one that waits for it finds the new file; a
// second save waits for this one and replaces what it left. On Windows the
// file's guard does this: hold a ChangeGuard of `to` from before the call
// until `from` is closed. There a `to` another program has open is waited
// for about two seconds. Fails, replacing nothing, when the old `to` is
// not a regular file, may not be written, or does not meet `how`; then
// `from` is the caller's to remove. A failure at
// Status::Stage::kMakingDurable comes after the rename: `to` already holds
// the new contents.
Status replaceFile(const std::string& from, const std::string& to, const Replacing& how);

}  // namespace safe_save
