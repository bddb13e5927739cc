#include "safe_save/temporary_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "safe_save/file_system_platform.h"

namespace safe_save {

namespace {

SystemCalls& sys() { return systemCalls(); }

// How often a new file is made again when a cleaner in another program took
// the one just made (in the moment before it was locked).
constexpr int kCreateAttempts = 8;
// How many fresh names a new temporary file, or a backup's link, tries
// before it gives up: only a folder crowded with such names could exhaust
// them.
constexpr int kFreshNameAttempts = 100;

}  // namespace

namespace {
// This machine's name as temporary names carry it.
const std::string& machineMark() {
  static const std::string mark = [] {
    std::string name;
    for (const char c : platform::machineName()) {
      if (name.size() == 40) break;
      name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '-';
    }
    return name.empty() ? std::string("maquina") : name;
  }();
  return mark;
}
}  // namespace

std::string makerMarkOf(std::uint64_t process) {
  return machineMark() + "." + std::to_string(process) + ".";
}

// The process's number is asked each time: a forked child has its own.
std::string makerMark() { return makerMarkOf(platform::processNumber()); }

std::string temporaryName(const std::string& target, const std::string& unique) {
  return folderPart(target) + "." + baseName(target) + kTemporaryMark + unique + kTemporaryEnd;
}

std::string freshTemporaryName(const std::string& target) {
  // Seeded by the clock and by where this process keeps the state (which
  // differs between processes): a name already taken is simply tried again
  // by the caller, so only its spread matters.
  static std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&state);
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  char unique[16];
  std::snprintf(unique, sizeof unique, "%08llx",
                static_cast<unsigned long long>(state >> 32) & 0xffffffffull);
  return temporaryName(target, makerMark() + unique);
}

namespace {
// Whether `mark` is a maker's mark: a machine's name (1 to 40 letters,
// digits and '-'), a dot, a process's number (1 to 19 digits, so that it
// always fits 64 bits), a dot.
bool isMakerMark(const std::string& mark) {
  const std::size_t dot = mark.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 40 || mark.size() < dot + 3 ||
      mark.back() != '.')
    return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (!std::isalnum(static_cast<unsigned char>(mark[i])) && mark[i] != '-') return false;
  const std::size_t digits = mark.size() - dot - 2;
  if (digits > 19) return false;
  for (std::size_t i = dot + 1; i + 1 < mark.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(mark[i]))) return false;
  return true;
}
}  // namespace

bool isTemporaryName(const std::string& name, const std::string& base, std::string* maker) {
  const std::string prefix = "." + base + kTemporaryMark;
  const std::string end = kTemporaryEnd;
  if (name.size() < prefix.size() + end.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - end.size(), end.size(), end) != 0)
    return false;
  // The maker's mark, if any, then eight letters and digits
  // (freshTemporaryName), or six in an earlier version's POSIX name
  // (mkostemps picked them).
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - end.size());
  const std::size_t cut = middle.rfind('.') == std::string::npos ? 0 : middle.rfind('.') + 1;
  const std::string mark = middle.substr(0, cut);
  const std::size_t unique = middle.size() - cut;
  if ((unique != 6 && unique != 8) || (!mark.empty() && !isMakerMark(mark))) return false;
  for (std::size_t i = cut; i < middle.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(middle[i]))) return false;
  if (maker != nullptr) *maker = mark;
  return true;
}

namespace {

// Gives the new file `fd` the protections of `like` (a new file's when
// there is none). FAT and exFAT keep no permission bits: they refuse the
// change and show one mode for every file, so the save goes on when the new
// file already shows the old one's mode, or there is no old one. A mode the
// file system keeps is never widened: the new file is its owner's alone.
Status protectLike(int fd, const FileInfo* like) {
  const Status status = sys().protect(fd, like);
  if (status.ok() || !platform::modesRefused(status)) return status;
  FileInfo info;
  bool mine = false;
  if (!sys().inspect(fd, &info).ok() || !sys().owned(fd, &mine).ok() || !mine) return status;
  if (like == nullptr || (info.mode & 0777) == (like->mode & 0777)) return Status();
  return status;
}

// An access list as the system keeps it: a little-endian version (2), then
// entries of a tag (2 bytes), permissions (2) and an id (4), sorted by tag
// and, for named users and groups, by id.
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10;
struct AccessEntry {
  std::uint16_t tag, perm;
  std::uint32_t id;
};

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void putLittleEndian(std::string* bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The access list `list` of a file that belonged to `former`, for the new
// file that replaces it and belongs to `owner` (a user who may not give
// files away saves another's file): the former owner keeps what the list
// gave them, as a named entry of their own within the list's mask. Nothing
// else is changed; a list of a form not known here is kept as it is.
std::string accessFor(const std::string& list, std::uint64_t former, std::uint64_t owner) {
  if (former == owner || list.size() < 4 || (list.size() - 4) % 8 != 0 ||
      littleEndian(list, 0, 4) != 2)
    return list;
  std::vector<AccessEntry> entries;
  for (std::size_t at = 4; at < list.size(); at += 8)
    entries.push_back({static_cast<std::uint16_t>(littleEndian(list, at, 2)),
                       static_cast<std::uint16_t>(littleEndian(list, at + 2, 2)),
                       littleEndian(list, at + 4, 4)});
  std::uint16_t ownerPerm = 0, groupClass = 0;
  bool masked = false;
  for (const AccessEntry& e : entries) {
    if (e.tag == kUserObj) ownerPerm = e.perm;
    if (e.tag == kUser && e.id == former) return list;  // named already
    if (e.tag == kGroupObj || e.tag == kGroup) groupClass |= e.perm;
    masked = masked || e.tag == kMask;
  }
  const AccessEntry named{kUser, ownerPerm, static_cast<std::uint32_t>(former)};
  auto at = std::find_if(entries.begin(), entries.end(), [&](const AccessEntry& e) {
    return e.tag > kUser || (e.tag == kUser && e.id > named.id);
  });
  entries.insert(at, named);
  if (!masked) {
    // A named entry needs a mask: one that widens nothing the list gave.
    at = std::find_if(entries.begin(), entries.end(),
                      [](const AccessEntry& e) { return e.tag > kMask; });
    entries.insert(at, AccessEntry{kMask, static_cast<std::uint16_t>(groupClass | ownerPerm), 0});
  }
  std::string out;
  putLittleEndian(&out, 2, 4);
  for (const AccessEntry& e : entries) {
    putLittleEndian(&out, e.tag, 2);
    putLittleEndian(&out, e.perm, 2);
    putLittleEndian(&out, e.id, 4);
  }
  return out;
}

// Gives the new file `fd` the access list `list` of the file `like` it
// replaces, for whoever owns the new file now (accessFor()).
Status giveAccessLike(int fd, const std::string& list, const FileInfo& like) {
  if (list.empty()) return Status();
  FileInfo now;
  const Status status = sys().inspect(fd, &now);
  return status.ok() ? sys().giveAccess(fd, accessFor(list, like.owner, now.owner)) : status;
}

// A new file under a fresh temporary name of `target`, `*name`, made
// where no name is: a name taken is tried again with another.
Status createFresh(const std::string& target, std::string* name, int* fd) {
  for (int attempt = 1;; ++attempt) {
    *name = freshTemporaryName(target);
    const Status status = sys().open(*name, Purpose::kTemporary, fd);
    if (status.ok() || !platform::isAlreadyThere(status) || attempt == kFreshNameAttempts)
      return status;
  }
}

// createTemporaryBeside() for a file named after `target` with the
// protections of `like` (a new file's when null) and its access list
// `access`.
Status createTemporaryLike(const std::string& target, const FileInfo* like,
                           const std::string& access, std::string* tempPath, int* fd) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name;
    int created = -1;
    {
      const HeldSignals held;  // no signal between creating and arming
      const Status status = createFresh(target, &name, &created);
      if (!status.ok()) return status;
      const Status armed = platform::armRemoval(name);
      if (!armed.ok()) {
        sys().close(created);
        sys().remove(name);
        return armed;
      }
    }
    Status status = sys().lock(created, LockKind::kExclusive, Wait::kAsLongAsNeeded);
    if (status.ok()) status = protectLike(created, like);
    if (status.ok() && like != nullptr) status = giveAccessLike(created, access, *like);
    // Locked, it is safe from cleaners: whether one took it first.
    FileInfo open;
    bool same = false;
    if (status.ok()) status = sameFileAt(created, name, &same, &open);
    if (status.ok() && same) {
      *tempPath = name;
      *fd = created;
      return Status();
    }
    sys().close(created);
    if (!status.ok()) {
      removeTemporary(name);
      return status;
    }
    // Removed by a cleaner (its link count is no sign of that: a FUSE file
    // system may still show 1): nothing is left of it, and its name is
    // another program's now, or nobody's. A fresh name is tried.
    const HeldSignals held;
    platform::disarmRemoval(name);
  }
  return platform::alreadyExists();
}

}  // namespace

namespace {
// What the file at `name` is, for a new file to take its protections:
// `*like` is `info`, or null where no file has that name, and `*access`
// its access list. Only a name that does not exist has no protections to
// copy: a look that fails otherwise fails the save, lest the new file get
// others.
Status protectionsAt(const std::string& name, FileInfo* info, const FileInfo** like,
                     std::string* access) {
  access->clear();
  const Status looked = sys().inspectPath(name, Links::kFollow, info);
  *like = looked.ok() ? info : nullptr;
  if (!looked.ok()) return isMissing(looked) ? Status() : looked;
  return sys().readAccess(-1, name, access);
}

// The same for the open file `fd`.
Status protectionsOf(int fd, FileInfo* info, std::string* access) {
  const Status looked = sys().inspect(fd, info);
  return looked.ok() ? sys().readAccess(fd, "", access) : looked;
}
}  // namespace

Status createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd) {
  FileInfo info;
  const FileInfo* like = nullptr;
  std::string access;
  const Status looked = protectionsAt(target, &info, &like, &access);
  return looked.ok() ? createTemporaryLike(target, like, access, tempPath, fd) : looked;
}

Status mayReplaceIn(const std::string& target, const std::string& backup) {
  if (platform::actsForAnyOwner()) return Status();
  FileInfo folder;
  Status status = sys().inspectPath(openableFolderOf(target), Links::kFollow, &folder);
  if (isNoDirectory(status)) return Status();  // the save's creation says so, naming the file
  if (!status.ok()) return status.about(folderForMessages(target));
  const std::uint64_t me = platform::thisUser();
  if (!folder.sticky || folder.owner == me) return Status();
  for (const std::string& name : {target, backup}) {
    if (name.empty()) continue;
    FileInfo info;
    status = sys().inspectPath(name, Links::kNotFollowed, &info);
    if (isMissing(status)) continue;
    if (!status.ok()) return status.about(name);
    if (info.owner != me)
      return platform::notPermitted().inFolder(folderForMessages(target),
                                               Status::Folder::kCannotReplace);
  }
  return Status();
}

Status mayRenameOver(const std::string& name) {
  FileInfo info, folder;
  Status status = sys().inspectPath(name, Links::kNotFollowed, &info);
  if (isMissing(status)) return Status();
  if (status.ok()) status = sys().inspectPath(openableFolderOf(name), Links::kFollow, &folder);
  if (!status.ok()) return status.about(name);
  const bool mounted =
      info.mount != 0 && folder.mount != 0
          ? info.mount != folder.mount
          : info.id.device != folder.id.device || platform::listedAsMountPoint(name);
  return mounted ? mountPoint().about(name) : Status();
}

Status mayKeepAsBackup(const std::string& target) {
  int fd = -1;
  const Status opened = whileHeld([&] { return sys().open(target, Purpose::kRead, &fd); });
  if (opened.ok()) {
    sys().close(fd);
    return opened;
  }
  if (!isDenied(opened)) return Status();  // the save itself will tell
  // Its owner may still link it (Linux's fs.protected_hardlinks allows).
  FileInfo info;
  const Status looked = sys().inspectPath(target, Links::kNotFollowed, &info);
  if (looked.ok() && info.owner == platform::thisUser()) return Status();
  return unreadable();
}

Status mayReplaceBackup(const std::string& backup) {
  // The longest name the save gives it meanwhile must fit beside it.
  Status status = sys().nameFits(freshTemporaryName(backup));
  FileInfo info;
  if (status.ok()) status = sys().inspectPath(backup, Links::kNotFollowed, &info);
  if (isMissing(status)) return Status();
  if (status.ok() && !info.regular && !info.link) status = notRegular(info.folder);
  if (status.ok() && info.regular && !info.writable) status = readOnly();
  bool fixed = false;
  if (status.ok() && info.regular) status = sys().fixed(backup, &fixed);
  if (status.ok() && fixed) status = platform::notPermitted();
  return status.ok() ? status : status.about(backup);
}

void removeTemporary(const std::string& tempPath, int fd) {
  const HeldSignals held;
  FileInfo info;
  if (fd >= 0 && sys().inspect(fd, &info).ok() && info.regular && info.links == 1)
    sys().truncate(fd, 0);
  sys().remove(tempPath);
  platform::disarmRemoval(tempPath);
}

namespace {

// How a signal treats the name a rename goes to: as the rename's own
// (kNo: armed for removal only while it is the empty placeholder), or as
// the caller armed it, to be renamed back to where it came from
// (kPutBack: a backup set aside).
enum class Armed { kNo, kPutBack };

// Renames `from` over the empty file it makes at `to` where no name is,
// locked as the old file of any replacement is: another save that comes
// meanwhile waits for that lock, then replaces what this one put there.
// Fails as platform::isAlreadyThere() when a name is there, or when another
// program took the empty file before it was locked.
Status renameOverPlaceholder(const std::string& from, const std::string& to, Armed armed) {
  int fd = -1;
  Status status;
  {
    const HeldSignals held;  // removed by a signal from its making on
    status = sys().open(to, Purpose::kPlaceholder, &fd);
    if (!status.ok()) return status;
    // While empty, the name is only removed; put back once it holds `from`.
    if (armed == Armed::kPutBack) platform::armPutBack(to, "");
    status = armed == Armed::kPutBack ? Status() : platform::armRemoval(to);
    if (!status.ok()) {
      sys().close(fd);
      sys().remove(to);
      return status;
    }
  }
  bool same = false;
  status = sys().lock(fd, LockKind::kExclusive, Wait::kNo);
  if (status.ok()) status = sameFileAt(fd, to, &same);
  if (status.ok() && !same) status = platform::alreadyExists();
  {
    // Renamed over, it is the new file: no signal removes it any more.
    const HeldSignals held;
    if (status.ok()) status = sys().rename(from, to);
    // Taken by another program first: it is theirs. Else it is ours to
    // remove, unless the rename replaced it.
    if (!status.ok() && same) sys().remove(to);
    if (armed == Armed::kNo)
      platform::disarmRemoval(to);
    else if (status.ok())
      platform::armPutBack(to, from);
  }
  sys().close(fd);
  return status.ok() || !isMissing(status) ? status : platform::alreadyExists();
}

// Renames `from` to the name `to`, which must not exist: fails, renaming
// nothing, as platform::isAlreadyThere() when it does. Where the file
// system cannot refuse in one call, a hard link does it (made, then `from`
// removed); where it has no links either, an empty file takes the name
// first (renameOverPlaceholder()). `armed` says how a signal treats `to`.
Status renameToNew(const std::string& from, const std::string& to, Armed armed = Armed::kNo) {
  Status status = sys().renameNew(from, to);
  if (!platform::isUnsupported(status)) return status;
  status = sys().link(-1, from, to);
  if (status.ok()) {
    sys().remove(from);  // what stays is one more name, which the sweep takes
    return status;
  }
  return platform::linksRefused(status) ? renameOverPlaceholder(from, to, armed) : status;
}

// Whether a rename may replace what has the name it goes to.
enum class Over { kReplace, kNew };

// Renames the temporary file `from` to `to` (over it, or only where it is
// free), at once no longer removed by a signal; tried again for about two
// seconds while another program (an editor, an antivirus) holds `to`
// (Windows).
Status renameOver(const std::string& from, const std::string& to, Over over = Over::kReplace) {
  return whileHeld([&] {
    const HeldSignals held;
    const Status renamed = over == Over::kNew ? renameToNew(from, to) : sys().rename(from, to);
    if (renamed.ok()) {
      // Two names of one file: POSIX renames one over the other as
      // nothing, leaving both (a network folder may not show that they
      // are one file). The rename is done; the name left goes.
      FileInfo left;
      if (sys().inspectPath(from, Links::kNotFollowed, &left).ok()) sys().remove(from);
      platform::disarmRemoval(from);
    }
    return renamed;
  });
}

// Copies the whole file `source` into the open file `fd`, and to the disk.
Status copyWhole(int source, int fd) {
  std::int64_t size = 0;
  Status status = fileSize(source, &size);
  if (status.ok()) status = copyStart(source, fd, size, "", "");
  return status.ok() ? sys().sync(fd) : status;
}

// Copies the file open as `old` into the open file `fd`: from `old` itself
// where it was opened for reading too, else from the file at `from`, only
// while that is still the same file (-1: whatever it is).
Status copyInto(int old, const std::string& from, int fd) {
  if (old >= 0 && copyWhole(old, fd).ok()) return Status();
  int source = -1;
  Status status = sys().open(from, Purpose::kRead, &source);
  if (!status.ok()) return status;
  if (old >= 0) {
    FileInfo copied, locked;
    status = sys().inspect(source, &copied);
    if (status.ok()) status = sys().inspect(old, &locked);
    if (status.ok() && copied.id != locked.id) status = replacedMeanwhile();
  }
  if (status.ok()) status = sys().truncate(fd, 0);  // what a first try left
  if (status.ok()) status = copyWhole(source, fd);
  sys().close(source);
  return status;
}

// Opens the temporary name `name` and locks it as `*held`, so that other
// programs' sweeps leave it alone. The data file's lock, taken through
// another descriptor, protects it already, but FUSE may show two names of
// one file as two files with separate locks. Fails, setting `*swept`, when
// a sweep removed the name first. A file this user may not read is not
// held; its data file's lock must do. On Windows nothing is held: a held
// file cannot be renamed over, and locks there belong to the file anyway.
Status holdTemporary(const std::string& name, int* held, bool* swept) {
  *held = -1;
  *swept = false;
  if (!platform::kLockKeptAcrossRename) return Status();
  const Status opened = sys().open(name, Purpose::kSweep, held);
  if (!opened.ok()) {
    *held = -1;
    *swept = isMissing(opened);
    return isDenied(opened) ? Status() : opened;
  }
  sys().lock(*held, LockKind::kExclusive, Wait::kNo);
  bool same = false;
  const Status looked = sameFileAt(*held, name, &same);
  if (looked.ok() && same) return looked;
  sys().close(*held);
  *held = -1;
  *swept = looked.ok();
  return looked.ok() ? platform::missing() : looked;
}

// Links the file open as `old` (else the one at `file`) under a fresh
// temporary name of `backup` (`*temp`), armed for removal like any
// temporary file, and held (holdTemporary()) as `*held` until closed.
Status linkAsTemporary(int old, const std::string& file, const std::string& backup,
                       std::string* temp, int* held) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::string name = freshTemporaryName(backup);
    const HeldSignals signals;  // no signal between linking and arming
    const Status linked = sys().link(old, file, name);
    if (linked.ok()) {
      const Status armed = platform::armRemoval(name);
      if (!armed.ok()) {
        sys().remove(name);
        return armed;
      }
      bool swept = false;
      const Status holding = holdTemporary(name, held, &swept);
      if (holding.ok()) {
        *temp = name;
        return linked;
      }
      if (!swept) sys().remove(name);
      platform::disarmRemoval(name);
      if (!swept) return holding;
      continue;  // swept meanwhile: another name
    }
    if (!platform::isAlreadyThere(linked)) return linked;
  }
  return platform::alreadyExists();
}

// Prepares the backup of `file` under a temporary name, `*temp`, for
// renameOver() to put in place as `backup` once `file` is replaced. On
// POSIX it is made from the open, locked file `old`, so a file another
// program renames into its place meanwhile is never taken for it; with
// `old` -1 it is made from the file at its name. It is a hard link, or a
// copy with the same owner and permissions where the file system has no
// links or refuses this user one (Linux's fs.protected_hardlinks): those
// of the locked file too, never of whatever has its name by then. It stays
// open and locked as `*held` until it is renamed or removed.
Status prepareBackup(int old, const std::string& file, const std::string& backup, std::string* temp,
                     int* held) {
  *held = -1;
  const Status linked = linkAsTemporary(old, file, backup, temp, held);
  // An open file whose name another program took has no name left to link
  // (ENOENT): it is copied too.
  if (linked.ok() || !(platform::linksRefused(linked) || (old >= 0 && isMissing(linked))))
    return linked;
  int fd = -1;
  FileInfo info;
  const FileInfo* like = &info;
  std::string access;
  Status status =
      old >= 0 ? protectionsOf(old, &info, &access) : protectionsAt(file, &info, &like, &access);
  if (status.ok()) status = createTemporaryLike(backup, like, access, temp, &fd);
  if (!status.ok()) return status;
  status = copyInto(old, file, fd);
  if (!status.ok()) {
    removeTemporary(*temp, fd);
    sys().close(fd);
    return status;
  }
  *held = fd;
  return status;
}

// Opens the old file `to` (the final target of its links) for `purpose`,
// which admits only a regular file someone may write, never a link put in
// its place, and locks it for the replacement. When another program
// replaces it meanwhile, the new file is locked instead (lockCurrent()): a
// change under way finishes first, and a save that waited replaces what
// the other save left. `*old` is -1 when there is no file at that name.
Status lockOldFile(const std::string& to, Purpose purpose, int* old) {
  int fd = -1;
  Status status = whileHeld([&] { return openRegular(to, purpose, &fd, Links::kNotFollowed); });
  if (status.ok())
    status = lockCurrent(to, purpose, LockKind::kExclusive, &fd, Links::kNotFollowed);
  if (status.ok()) {
    *old = fd;
    return status;
  }
  if (fd >= 0) sys().close(fd);
  *old = -1;
  return isMissing(status) ? Status() : status;
}

// The check that comes before the old file, open as `old` and locked, is
// replaced: it must be the one expected. `*info` is what it is.
Status checkOldFile(int old, const Replacing& how, FileInfo* info) {
  Status status = sys().inspect(old, info);
  if (status.ok() && how.expected != nullptr && info->id != *how.expected) status = linkChanged();
  return status;
}

// Whether the old file, open as `fd` and `size` bytes long, holds anything
// worth keeping (Replacing::worthKeeping). Read through a descriptor of its
// own where one can be had: the old file's is left for the copy, which a
// FUSE file system (fusefat) may otherwise serve from what it read before
// another program opened the file.
bool holds(const Replacing& how, const std::string& to, int fd, std::int64_t size) {
  if (size == 0) return false;
  int own = -1;
  if (!openRegular(to, Purpose::kRead, &own, Links::kNotFollowed).ok()) return how.worthKeeping(fd);
  FileInfo mine, locked;
  const bool same =
      sys().inspect(own, &mine).ok() && sys().inspect(fd, &locked).ok() && mine.id == locked.id;
  const bool worth = how.worthKeeping(same ? own : fd);
  sys().close(own);
  return worth;
}

// Whether the old contents (`old`, open as `oldFd`) replace the backup.
// Not when they hold nothing worth keeping and the backup does: a mistaken
// run that saved nothing of worth never costs the backup. Not when the backup already
// is the old file (a save failed or was killed after keeping it): renaming
// one name of a file over another does nothing and would leave the
// temporary name behind. A backup that is a symbolic link counts as what
// it leads to. Fails when the backup cannot be looked at.
Status backupWanted(const std::string& to, int oldFd, const FileInfo& old, const Replacing& how,
                    bool* wanted) {
  *wanted = true;
  FileInfo backup;
  Status looked = sys().inspectPath(how.backup, Links::kNotFollowed, &backup);
  if (isMissing(looked)) return Status();
  if (looked.ok() && backup.link) {
    looked = sys().inspectPath(how.backup, Links::kFollow, &backup);
    if (isMissing(looked)) return Status();  // a link that leads nowhere holds nothing
  }
  if (!looked.ok()) return looked.about(how.backup);
  // One file under two names has two links: a file system with none (FAT)
  // may give two files the same number.
  if (backup.regular && backup.id == old.id && old.links > 1) {
    *wanted = false;
  } else if (how.worthKeeping && backup.regular && !holds(how, to, oldFd, old.size)) {
    int fd = -1;
    if (openRegular(how.backup, Purpose::kRead, &fd).ok()) {
      *wanted = !how.worthKeeping(fd);
      sys().close(fd);
    } else {
      *wanted = false;  // unreadable: it may hold something
    }
  }
  return Status();
}

// After a save that cannot finish: puts the backup set aside, `*previous`
// (held as `*held`), back under `backup`, over the one the save `made`
// there (one more name of the old file, which keeps its own), and makes
// that durable. With no older backup, the one the save made goes: there
// was none. What cannot be put back keeps its temporary name, and the next
// save puts it back (sweepBackups()).
void restoreBackup(std::string* previous, int* held, const std::string& backup, bool made) {
  const Step step(steps::kPutBackOlder);
  if (previous->empty()) {
    if (made) sys().remove(backup);
  } else if (renameOver(*previous, backup).ok()) {
    previous->clear();
  } else {
    const HeldSignals signals;
    platform::disarmRemoval(*previous);  // left for the sweep, never removed
    previous->clear();
  }
  if (*held >= 0) sys().close(*held);
  *held = -1;
  syncFolderOf(backup);
}

// Moves the backup there is, if any, to a fresh temporary name,
// `*previous`, held as `*held` (holdTemporary()), and armed so that a
// signal that ends the program puts it back: until the save is done, the
// older generation keeps a name. With no backup, `*previous` is empty.
Status setAsideOlder(const std::string& backup, std::string* previous, int* held) {
  previous->clear();
  *held = -1;
  FileInfo there;
  const Status looked = sys().inspectPath(backup, Links::kNotFollowed, &there);
  if (isMissing(looked)) return Status();
  if (!looked.ok()) return looked;
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::string name = freshTemporaryName(backup);
    const HeldSignals signals;  // no signal between moving it and arming its way back
    const Status armed = platform::armRemoval(name);
    if (!armed.ok()) return armed;
    platform::armPutBack(name, backup);
    const Status moved = renameToNew(backup, name, Armed::kPutBack);
    if (moved.ok()) {
      *previous = name;
      bool swept = false;
      holdTemporary(name, held, &swept);  // kept from sweeps where it can be
      return moved;
    }
    platform::disarmRemoval(name);
    if (!platform::isAlreadyThere(moved)) return moved;
  }
  return platform::alreadyExists();
}

// Puts the old contents of `to` (open and locked as `old`, or -1) in the
// backup's place before `to` is replaced, so that one name or the other
// always holds them. They are made durable first: the backup is one more
// name of the same file, and what a change wrote to it must be on the disk
// before it is all there is of it. The backup is made under a temporary
// name; the older one is set aside (setAsideOlder()) and the new one takes
// its name. `*previous` (held as `*held`) is the older backup until the
// save is done; a save that cannot finish puts it back (restoreBackup()).
// A folder that cannot be synced does not stop the save: the rename that
// replaces `to` meets it too, and says so.
Status keepBackup(int old, const std::string& to, const std::string& backup, std::string* previous,
                  int* held) {
  if (old >= 0) {
    const Status synced = inStep(steps::kSyncOld, [&] { return sys().sync(old); });
    if (!synced.ok()) return synced.about(to);
  }
  std::string temp;
  int tempHeld = -1;
  Status status =
      inStep(steps::kMakeBackup, [&] { return prepareBackup(old, to, backup, &temp, &tempHeld); });
  if (status.ok()) {
    status = inStep(steps::kSetAsideOlder, [&] { return setAsideOlder(backup, previous, held); });
    if (status.ok())
      status = inStep(steps::kRenameBackup, [&] { return renameOver(temp, backup, Over::kNew); });
    if (!status.ok()) inStep(steps::kCleanUp, [&] { removeTemporary(temp, tempHeld); });
  }
  if (tempHeld >= 0) inStep(steps::kCleanUp, [&] { return sys().close(tempHeld); });
  if (status.ok()) {
    inStep(steps::kSyncAfterBackup, [&] { return syncFolderOf(backup); });
    return status;
  }
  restoreBackup(previous, held, backup, false);
  return status.about(backup);
}

}  // namespace

namespace {

// replaceFile() once: sets `*appeared` when `to`, missing at first, had a
// name by the rename (another program's first save), which then did
// nothing.
Status replaceOnce(const std::string& from, const std::string& to, const Replacing& how,
                   bool* appeared) {
  *appeared = false;
  int old = -1;
  std::string previous;  // the older backup, set aside until the save is done
  int previousHeld = -1;
  bool backupMade = false;
  Status status = inStep(steps::kLockOld, [&] {
    return lockOldFile(to, how.backup.empty() ? Purpose::kGuard : Purpose::kGuardBeforeBackup,
                       &old);
  });
  if (status.ok() && old < 0 && how.expected != nullptr)
    status = linkChanged();  // gone since the save began, when reached through links
  const bool first = old < 0;
  if (status.ok() && !first) {
    bool wanted = false;
    {
      const Step step(steps::kCheckOld);
      FileInfo info;
      status = checkOldFile(old, how, &info);
      // A file another user put in its place while the user typed, in a
      // sticky folder, is refused as it would have been before the first
      // question: no name is made of it that this user could not remove.
      if (status.ok()) status = mayReplaceIn(to, how.backup);
      if (status.ok() && !how.backup.empty()) status = backupWanted(to, old, info, how, &wanted);
    }
    // Where the lock cannot be kept (Windows: the copy a backup falls back
    // to could not read the file through it, nor could it be renamed over),
    // the caller's guard keeps other changes and saves of this file waiting.
    if (!platform::kLockKeptAcrossRename) {
      inStep(steps::kCleanUp, [&] { return sys().close(old); });
      old = -1;
    }
    if (status.ok() && wanted) {
      status = keepBackup(old, to, how.backup, &previous, &previousHeld);
      backupMade = status.ok();
    }
  }
  if (status.ok()) {
    // Renamed, the older backup is no longer needed: from then on a signal
    // removes it rather than putting it back.
    const HeldSignals signals;
    status = inStep(steps::kRenameOver,
                    [&] { return renameOver(from, to, first ? Over::kNew : Over::kReplace); });
    if (status.ok() && !previous.empty()) platform::armPutBack(previous, "");
    *appeared = first && platform::isAlreadyThere(status);
  }
  const Step cleanUp(steps::kCleanUp);
  if (status.ok() && how.fromFd != nullptr && *how.fromFd >= 0) {
    sys().close(*how.fromFd);  // written, synced and renamed: nothing of it is lost
    *how.fromFd = -1;
  }
  if (!status.ok() && backupMade) restoreBackup(&previous, &previousHeld, how.backup, true);
  if (!previous.empty()) removeTemporary(previous, previousHeld);
  if (previousHeld >= 0) sys().close(previousHeld);
  if (old >= 0) sys().close(old);  // releases the lock
  if (!status.ok()) return status;
  return inStep(steps::kSyncAfterRename, [&] { return syncFolderOf(to); })
      .at(Status::Stage::kMakingDurable);
}

}  // namespace

Status replaceFile(const std::string& from, const std::string& to, const Replacing& how) {
  // A file that another program's first save put in place meanwhile is
  // replaced as any other, its contents kept as the backup.
  for (int attempt = 1;; ++attempt) {
    bool appeared = false;
    const Status status = replaceOnce(from, to, how, &appeared);
    if (!appeared || attempt == kCreateAttempts) return status;
  }
}

namespace {
// Whether the maker of a temporary name whose file was last written at
// `written` (seconds since 1970) is provably gone: `maker` (its mark) is
// a process of this machine's that no longer runs. A name made on
// another machine, or by an earlier version (no mark), is taken for gone
// only once kAbandonedAfterSeconds have passed since.
bool makerGone(const std::string& maker, std::int64_t written) {
  const std::string here = machineMark() + ".";
  if (maker.compare(0, here.size(), here) == 0)
    return !platform::processRuns(std::stoull(maker.substr(here.size())));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return now - written > kAbandonedAfterSeconds;
}

// Whether the name `path` (with the maker's mark `maker`) holds a regular
// file that the sweep may take: this user's (any, for root or an
// administrator) or one more name of a file, its maker gone (makerGone()),
// nobody's lock on it (but the sweep's own, on the files `held`), and
// still at that name once locked. Leaves it open and locked as `*fd` (-1
// when not).
bool takeAbandoned(const std::string& path, const std::string& maker, int* fd, FileInfo* info,
                   const std::vector<FileId>& held = {}) {
  *fd = -1;
  if (!sys().open(path, Purpose::kSweep, fd).ok()) {
    *fd = -1;
    return false;
  }
  bool mine = false;
  bool same = false;
  if (sys().inspect(*fd, info).ok() && info->regular && makerGone(maker, info->written) &&
      sys().owned(*fd, &mine).ok() && (mine || info->links > 1) &&
      (std::find(held.begin(), held.end(), info->id) != held.end() ||
       sys().lock(*fd, LockKind::kExclusive, Wait::kNo).ok()) &&
      sameFileAt(*fd, path, &same).ok() && same)
    return true;
  sys().close(*fd);
  *fd = -1;
  return false;
}
}  // namespace

void removeAbandonedTemporaries(const std::string& target) {
  const std::string folder = folderPart(target);
  const std::string base = baseName(target);
  std::vector<std::string> names;
  if (!sys().listFolder(folder, &names).ok()) return;
  for (const std::string& name : names) {
    std::string maker;
    if (!isTemporaryName(name, base, &maker)) continue;
    const std::string path = folder + name;
    int fd = -1;
    FileInfo info;
    if (takeAbandoned(path, maker, &fd, &info)) {
      sys().remove(path);
      sys().close(fd);
    }
  }
}

namespace {
// Whether the file at `path` holds the `size` bytes of the file open as
// `fd`, and no more: a copy of it (where a file system has no links, the
// backup a save made is one).
bool sameBytes(int fd, const std::string& path, std::int64_t size) {
  int other = -1;
  if (!openRegular(path, Purpose::kRead, &other).ok()) return false;
  FileInfo info;
  bool same = sys().inspect(other, &info).ok() && info.size == size && sys().seek(fd, 0).ok() &&
              sys().seek(other, 0).ok();
  std::vector<char> mine(1 << 16), theirs(1 << 16);
  for (std::int64_t done = 0; same && done < size;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(size - done, static_cast<std::int64_t>(mine.size())));
    std::size_t a = 0, b = 0;
    same = sys().read(fd, mine.data(), want, &a).ok() &&
           sys().read(other, theirs.data(), want, &b).ok() && a == want && b == want &&
           std::equal(mine.begin(), mine.begin() + static_cast<long>(a), theirs.begin());
    done += static_cast<std::int64_t>(want);
  }
  sys().close(other);
  return same;
}
}  // namespace

void sweepBackups(const std::string& backup, const std::string& data) {
  // Where a backup stands that is plainly none of the data file's (the
  // usual case), nothing can go back: the temporary names are swept as any,
  // and no lock of the data file is taken.
  FileInfo there, file;
  const Status seen = sys().inspectPath(backup, Links::kNotFollowed, &there);
  const bool hasData = sys().inspectPath(data, Links::kNotFollowed, &file).ok() && file.regular;
  const bool mayBeVacant =
      isMissing(seen) ||
      (seen.ok() && there.regular &&
       (there.size == 0 || (hasData && (there.id == file.id || there.size == file.size))));
  if (!mayBeVacant) {
    removeAbandonedTemporaries(backup);
    return;
  }
  const std::string folder = folderPart(backup);
  const std::string base = baseName(backup);
  std::vector<std::string> names;
  if (!sys().listFolder(folder, &names).ok()) return;
  // A save under way holds the data file's lock while its backup is set
  // aside: it puts it back itself. Held here, no save can begin meanwhile.
  int locked = -1;
  const Status opened = sys().open(data, Purpose::kSweep, &locked);
  if (!opened.ok()) locked = -1;
  if (opened.ok() && !sys().lock(locked, LockKind::kExclusive, Wait::kNo).ok()) {
    sys().close(locked);
    return;
  }
  const bool hasFile = opened.ok() && sys().inspect(locked, &file).ok() && file.regular;
  const Status looked = sys().inspectPath(backup, Links::kNotFollowed, &there);
  // An older backup goes back where no backup is, or where the backup is
  // only one more name of the data file: both are left by a save killed,
  // or cut off by a power cut, while it replaced the backup. Only where
  // the data file could be locked, or is not there at all.
  // An empty backup holds nothing either: the name a save that could not
  // rename without replacing took first.
  const bool onlyTheFile = looked.ok() && hasFile && there.regular &&
                           (there.id == file.id || sameBytes(locked, backup, file.size));
  const bool empty = looked.ok() && there.regular && there.size == 0;
  const bool vacant =
      (opened.ok() || isMissing(opened)) && (isMissing(looked) || onlyTheFile || empty);
  // Taken together, so that the older backup set aside last goes back.
  struct Taken {
    std::string path;
    int fd;
    FileInfo info;
  };
  std::vector<Taken> taken;
  std::vector<FileId> held;  // locked here: the data file, and each file taken
  if (hasFile) held.push_back(file.id);
  for (const std::string& name : names) {
    std::string maker;
    if (!isTemporaryName(name, base, &maker)) continue;
    Taken t{folder + name, -1, FileInfo()};
    if (!takeAbandoned(t.path, maker, &t.fd, &t.info, held)) continue;
    taken.push_back(t);
    held.push_back(t.info.id);
  }
  const Taken* back = nullptr;
  for (const Taken& t : taken) {
    // A name of the data file (a new backup's link), or a copy of it (a new
    // backup where there are no links), holds nothing else.
    const bool dataFile =
        hasFile && (t.info.id == file.id || (vacant && sameBytes(locked, t.path, file.size)));
    if (vacant && !dataFile && t.info.links == 1 &&
        (back == nullptr || t.info.changed > back->info.changed))
      back = &t;
  }
  if (back != nullptr) {
    // Windows renames over no file that is open, and the backup may be a
    // name of the data file: the sweep lets it go first (the file's guard,
    // which the caller holds there, keeps other saves waiting).
    if (!platform::kLockKeptAcrossRename && locked >= 0) {
      sys().close(locked);
      locked = -1;
    }
    if (renameOver(back->path, backup).ok()) syncFolderOf(backup);
  }
  for (const Taken& t : taken) {
    if (&t != back) sys().remove(t.path);
    sys().close(t.fd);
  }
  if (locked >= 0) sys().close(locked);
}

}  // namespace safe_save
