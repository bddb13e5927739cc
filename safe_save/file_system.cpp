// What the stock files' file-system layer builds of the table of system
// calls, the same on every platform.
#include "safe_save/file_system.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "reasons/reasons.h"
#include "safe_save/file_system_platform.h"

namespace safe_save {

namespace {

SystemCalls& sys() { return systemCalls(); }

std::string::size_type nameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? 0 : slash + 1;
}

// Codes with bit 29 set: no system's error number, and on Windows the bit
// that marks an application's own codes.
constexpr unsigned long kForeignLink = 0x20000001;
constexpr unsigned long kLinkChanged = 0x20000002;
constexpr unsigned long kKeptReplaced = 0x20000003;
constexpr unsigned long kReadOnly = 0x20000004;
constexpr unsigned long kReplacedMeanwhile = 0x20000005;
constexpr unsigned long kMountPoint = 0x20000006;
constexpr unsigned long kUnreadable = 0x20000007;

// How often a lock follows a file replaced under its name before giving up:
// only a program replacing the file again and again could exhaust it.
constexpr int kLockAttempts = 16;

// How long a lock is waited for before the wait notice is told.
constexpr std::chrono::milliseconds kNoticeAfter(1000);

// How long an opening or a rename is tried again while another program
// holds the file (whileHeld()): kHeldRetries times, kHeldPause apart.
constexpr int kHeldRetries = 40;
constexpr std::chrono::milliseconds kHeldPause(50);

// How many links a name may lead through: as many as the system itself
// follows before it gives up.
constexpr int kMostLinks = 40;

// A failure to open `path` as the user would word it: a folder refused as
// a folder, on every system (Windows answers "access denied" for one).
Status worded(Status failed, const std::string& path) {
  if (!isDenied(failed)) return failed;
  FileInfo info;
  if (sys().inspectPath(path, Links::kFollow, &info).ok() && info.folder)
    return notRegular(true).during(failed.operation());
  return failed;
}

// The words for this project's own failures, or null for the system's.
const char* ownDescription(Status status) {
  switch (status.code()) {
    case kForeignLink:
      return messages::kForeignLink;
    case kLinkChanged:
      return messages::kLinkChanged;
    case kKeptReplaced:
      return messages::kKeptReplaced;
    case kReadOnly:
      return messages::kReadOnly;
    case kReplacedMeanwhile:
      return messages::kReplacedMeanwhile;
    case kMountPoint:
      return messages::kMountPoint;
    case kUnreadable:
      return messages::kUnreadable;
    default:
      return nullptr;
  }
}

}  // namespace

void checkUse(bool used, const char* what) {
  if (used) return;
  std::fprintf(stderr, "error de programación: %s\n", what);
  std::abort();
}

bool makesDurable(const char* name) {
  if (name == nullptr) return false;
  for (const StepName& step : kSteps)
    if (std::string(step.name) == name) return step.makesDurable;
  return false;
}

SystemCalls& systemCalls() {
  static SystemCalls calls = [] {
    SystemCalls c;
#define SAFE_SAVE_SYSTEM_CALL(entry, function, ...) c.entry = {#entry, platform::function};
#include "safe_save/system_calls.def"
#undef SAFE_SAVE_SYSTEM_CALL
    return c;
  }();
  return calls;
}

const std::vector<std::string>& callNames() {
  static const std::vector<std::string> names = {
#define SAFE_SAVE_SYSTEM_CALL(entry, function, ...) #entry,
#include "safe_save/system_calls.def"
#undef SAFE_SAVE_SYSTEM_CALL
  };
  return names;
}

CallHook*& callHook() {
  static CallHook* hook = nullptr;
  return hook;
}

Status foreignLink() { return Status::failure(kForeignLink); }
Status linkChanged() { return Status::failure(kLinkChanged); }
Status keptReplaced() { return Status::failure(kKeptReplaced); }
Status replacedMeanwhile() { return Status::failure(kReplacedMeanwhile); }
Status mountPoint() { return Status::failure(kMountPoint); }
Status unreadable() { return Status::failure(kUnreadable); }
// A file nobody may write (its owner made it read-only) is never changed,
// even by root, who could open it anyway: Windows' read-only attribute
// stops administrators too. The refusal is this program's rule, and its
// own reason says so.
Status readOnly() { return Status::failure(kReadOnly); }

std::string describe(Status status) {
  if (const char* own = ownDescription(status)) return own;
  return reasons::describe(status.code());
}

std::string baseName(const std::string& path) { return path.substr(nameStart(path)); }

std::string folderPart(const std::string& path) { return path.substr(0, nameStart(path)); }

Status syncFolderOf(const std::string& path) {
  if (!platform::kFoldersNeedSync) return Status();
  int fd = -1;
  Status status = sys().open(openableFolderOf(path), Purpose::kFolder, &fd);
  if (!status.ok()) return status;
  status = sys().sync(fd);
  sys().close(fd);
  return status;
}

std::string openableFolderOf(const std::string& path) {
  const std::string folder = folderPart(path);
  return folder.empty() ? "." : folder;
}

Status writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    std::size_t written = 0;
    const Status status = sys().write(fd, p + done, size - done, &written);
    if (!status.ok()) return status;
    if (written == 0) return noRoom().during(sys().write.name);
    done += written;
  }
  return Status();
}

Status copyStart(int from, int to, std::int64_t size, const std::string& fromName,
                 const std::string& toName) {
  Status status = sys().seek(from, 0);
  if (!status.ok()) return status.about(fromName);
  status = sys().seek(to, 0);
  if (!status.ok()) return status.about(toName);
  std::vector<char> block(std::size_t{1} << 16);
  for (std::int64_t done = 0; done < size;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
    std::size_t got = 0;
    status = sys().read(from, block.data(), want, &got);
    if (!status.ok()) return status.about(fromName);
    if (got == 0) return Status::failure(0).about(fromName);  // shorter than it was
    status = writeAll(to, block.data(), got);
    if (!status.ok()) return status.about(toName);
    done += static_cast<std::int64_t>(got);
  }
  return Status();
}

Status fileSize(int fd, std::int64_t* size) {
  FileInfo info;
  const Status status = sys().inspect(fd, &info);
  if (status.ok()) *size = info.size;
  return status;
}

namespace {
// Whether the file `info`, at `path`, may be changed in place as its folder
// has it: in a sticky folder (as /tmp), only a file of this user's or of the
// folder's owner, as Linux's fs.protected_regular allows an O_CREAT open,
// whatever the system's setting and whoever asks (root too): a file another
// user put there never receives this user's data.
Status mayChangeIn(const std::string& path, const FileInfo& info) {
  FileInfo folder;
  const Status status = sys().inspectPath(openableFolderOf(path), Links::kFollow, &folder);
  if (!status.ok() || !folder.sticky) return Status();  // the open itself was the check
  const std::uint64_t me = platform::thisUser();
  if (info.owner == me || info.owner == folder.owner) return Status();
  return platform::notPermitted().inFolder(folderForMessages(path), Status::Folder::kCannotChange);
}
}  // namespace

Status openRegular(const std::string& path, Purpose access, int* fd, Links links) {
  std::string target = path;
  const Status followed = links == Links::kFollow ? followLinks(path, &target) : Status();
  if (!followed.ok()) return followed;
  int opened = -1;
  const Status status = sys().open(target, access, &opened);
  if (!status.ok()) return worded(status, target);
  FileInfo info;
  Status why = sys().inspect(opened, &info);
  if (why.ok() && !info.regular) why = notRegular(info.folder);
  if (why.ok() && access != Purpose::kRead && !info.writable) why = readOnly();
  if (why.ok() && (access == Purpose::kAppend || access == Purpose::kUpdate))
    why = mayChangeIn(target, info);
  if (!why.ok()) {
    sys().close(opened);
    return why;
  }
  *fd = opened;
  return Status();
}

namespace {
WaitNotice& waitNotice() {
  static WaitNotice notice;
  return notice;
}

// Locks `fd`, the file at `path`, as long as needed. A lock another
// program holds is waited for as the system waits (taken the moment it is
// let go); a thread of its own tells the wait notice if the wait passes
// kNoticeAfter. That thread takes none of the signals: they stay with the
// waiting one.
Status lockPatiently(int fd, LockKind kind, const std::string& path) {
  const WaitNotice& notice = waitNotice();  // set only between changes
  if (!notice) return sys().lock(fd, kind, Wait::kAsLongAsNeeded);
  const Status first = sys().lock(fd, kind, Wait::kNo);
  if (first.ok() || !platform::isLockHeld(first)) return first;
  std::mutex mutex;
  std::condition_variable done;
  bool had = false;
  std::thread teller;
  {
    const HeldSignals held;  // inherited by the thread, and kept there
    teller = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!done.wait_for(lock, kNoticeAfter, [&] { return had; })) notice(path);
    });
  }
  const Status status = sys().lock(fd, kind, Wait::kAsLongAsNeeded);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    had = true;
  }
  done.notify_one();
  teller.join();
  return status;
}
}  // namespace

void setWaitNotice(WaitNotice notice) { waitNotice() = std::move(notice); }

Status lockCurrent(const std::string& path, Purpose access, LockKind kind, int* fd, Links links) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    bool same = false;
    Status status = lockPatiently(*fd, kind, path);
    if (status.ok()) status = sameFileAt(*fd, path, &same);
    if (!status.ok() || same) return status;
    // Replaced, or removed: what is at the name now is the file.
    sys().unlock(*fd);
    sys().close(*fd);
    *fd = -1;
    status = openRegular(path, access, fd, links);
    if (!status.ok()) {
      *fd = -1;
      return status;
    }
  }
  return keptReplaced();
}

Status ChangeGuard::take(const std::string& path) {
  release();
  const Step step(steps::kGuard);
  if (platform::kLockKeptAcrossRename) return Status();
  const Status status = sys().guard(path, &held_);
  if (!status.ok()) held_ = nullptr;
  return status;
}

void ChangeGuard::release() {
  const Step step(steps::kGuard);
  if (held_ != nullptr) sys().release(held_);
  held_ = nullptr;
}

Status whileHeld(const std::function<Status()>& attempt) {
  for (int tried = 0;; ++tried) {
    const Status status = attempt();
    if (status.ok() || !platform::isHeldByAnother(status) || tried == kHeldRetries) return status;
    std::this_thread::sleep_for(kHeldPause);
  }
}

Status sameFileAt(int fd, const std::string& path, bool* same, FileInfo* open) {
  FileInfo own, named;
  if (open == nullptr) open = &own;
  Status status = sys().inspect(fd, open);
  if (!status.ok()) return status;
  status = sys().inspectPath(path, Links::kFollow, &named);
  if (!status.ok() && !isMissing(status)) return status;
  *same = status.ok() && named.id == open->id;
  return Status();
}

Status kindOf(const std::string& path, Kind* kind, FileId* id) {
  FileInfo info;
  const Status status = sys().inspectPath(path, Links::kFollow, &info);
  if (!status.ok()) {
    if (!isMissing(status)) return status;
    *kind = Kind::kMissing;
    return Status();
  }
  *kind = info.regular ? Kind::kRegular : info.folder ? Kind::kFolder : Kind::kOther;
  if (id != nullptr) *id = info.id;
  return Status();
}

Status mayWrite(const std::string& path) {
  // Opened without truncating: it changes nothing, and answers as a write
  // would.
  int fd = -1;
  const Status status =
      whileHeld([&] { return openRegular(path, Purpose::kWriteCheck, &fd, Links::kNotFollowed); });
  if (status.ok()) sys().close(fd);
  return status;
}

namespace {
// Whether the link `link` (described by `info`) may be followed. In a
// sticky folder anyone may write, only a link of this user's or of the
// folder's owner's is, as with Linux's fs.protected_symlinks: a link
// another user planted there never aims this program, root's above all, at
// a file of their choosing. foreignLink() when it may not be followed.
Status mayFollow(const std::string& link, const FileInfo& info, std::uint64_t me) {
  FileInfo shared;
  const Status status = sys().inspectPath(openableFolderOf(link), Links::kFollow, &shared);
  if (!status.ok()) return status;
  return !shared.shared || info.owner == me || info.owner == shared.owner ? Status()
                                                                          : foreignLink();
}
}  // namespace

namespace {
// Whether every symbolic link met in the folders of `path` may be followed
// (mayFollow()), and those met in what they lead to: the system follows a
// folder's link itself, and one another user planted in a sticky folder
// must aim no save at a folder of their choosing. A folder that does not
// exist ends the look: opening the file there fails on its own. A refusal
// names the link it would not follow.
// `*reached`, when given, is the folder the look ended in (unset when a
// folder was missing).
Status mayFollowFolders(const std::string& path, std::optional<FileId>* reached = nullptr) {
  if (!platform::kReportsLinks) return Status();
  std::vector<std::string> pending;  // the names still to look at, the next one last
  std::string done;                  // the folders looked at, as a path prefix
  const auto push = [&pending](const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find_first_of(kSeparators, at), text.size());
      if (end > at) names.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
  };
  const std::string folders = folderPart(path);
  push(folders);
  if (folders.find_first_of(kSeparators) == 0) done = "/";
  for (int hops = 0; !pending.empty();) {
    const std::string name = pending.back();
    pending.pop_back();
    if (name == ".") continue;
    const std::string here = done + name;
    FileInfo info;
    const Status looked = sys().inspectPath(here, Links::kNotFollowed, &info);
    if (isMissing(looked)) return Status();
    if (!looked.ok()) return looked;  // told of the file, as its own opening would be
    if (!info.link) {
      done = here + "/";
      if (reached != nullptr) *reached = info.id;
      continue;
    }
    const Status allowed = mayFollow(here, info, platform::thisUser());
    if (!allowed.ok()) return allowed.about(here);
    if (++hops > kMostLinks) return platform::tooManyLinks().about(here);
    std::string text;
    const Status read = sys().readLink(here, &text);
    if (!read.ok()) return read;
    if (text.find_first_of(kSeparators) == 0) done = "/";
    push(text);
  }
  if (reached != nullptr && !*reached) {  // no folder named: the current one, or the root
    FileInfo info;
    const Status looked = sys().inspectPath(done.empty() ? "." : done, Links::kFollow, &info);
    if (!looked.ok()) return isMissing(looked) ? Status() : looked;
    *reached = info.id;
  }
  return Status();
}
}  // namespace

Status followLinks(const std::string& path, std::string* target) {
  std::string current = path;
  std::string checked;  // the folders last looked at (mayFollowFolders())
  for (int hops = 0; hops < kMostLinks; ++hops) {
    if (hops == 0 || folderPart(current) != checked) {
      const Status folders = mayFollowFolders(current);
      if (!folders.ok()) return folders;
      checked = folderPart(current);
    }
    FileInfo info;
    const Status looked = sys().inspectPath(current, Links::kNotFollowed, &info);
    if (!looked.ok() && !isMissing(looked)) return looked;
    if (!looked.ok() || !info.link) {
      // A name that does not exist is no link: the file is made there.
      *target = current;
      return Status();
    }
    const Status allowed = mayFollow(current, info, platform::thisUser());
    if (!allowed.ok()) return allowed;
    std::string next;
    const Status read = sys().readLink(current, &next);
    if (!read.ok()) return read;
    if (next.empty()) return platform::missing();
    current = next.find_first_of(kSeparators) == 0 ? next : folderPart(current) + next;
  }
  return platform::tooManyLinks();
}

// The folder is opened first, and its path looked at under the links' rule
// afterwards: a link put in a folder's place in between is caught either
// way, as the folder held is not the one the look reached.
Status HeldFolder::hold(const std::string& target) {
  release();
  int fd = -1;
  Status status = sys().holdFolder(folderPart(target), &fd);
  if (isNoDirectory(status)) return Status();
  if (!status.ok()) return status;
  fd_ = fd;
  if (!platform::kReportsLinks) return Status();
  FileInfo held;
  std::optional<FileId> reached;
  status = sys().inspect(fd_, &held);
  if (status.ok()) status = mayFollowFolders(target, &reached);
  const bool other = status.ok() && (!reached || *reached != held.id);
  if (!status.ok() || other) release();
  // Named as its path names it now, not as the folder held.
  return other ? replacedMeanwhile().about(folderForMessages(target)) : status;
}

void HeldFolder::release() {
  if (fd_ >= 0) sys().releaseFolder(fd_);
  fd_ = -1;
}

std::string folderForMessages(const std::string& path) {
  return platform::fullPath(openableFolderOf(path));
}

}  // namespace safe_save
