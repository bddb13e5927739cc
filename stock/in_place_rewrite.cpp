#include "stock/in_place_rewrite.h"

namespace stock {
namespace fs {

namespace {

// Puts the first `size` bytes of `from` in `to` as its whole contents, and
// on the disk.
Status writeWhole(int from, int to, std::int64_t size, const std::string& fromName) {
  Status status = copyStart(from, to, size, fromName, "");
  if (status.ok()) status = truncateTo(to, size);
  if (status.ok()) status = syncFile(to);
  return status;
}

// rewriteInPlace() once `target` is open as `fd` and locked.
Status rewriteLocked(int contents, int target, bool* incomplete) {
  std::int64_t oldSize = 0, newSize = 0;
  Status status = fileSize(target, &oldSize);
  if (status.ok()) status = fileSize(contents, &newSize);
  if (!status.ok()) return status;
  // The old contents, kept apart until the new ones are on the disk.
  int aside = -1;
  std::string folder;
  status = createAnonymous(&aside, &folder);
  if (!status.ok()) return status;
  status = copyStart(target, aside, oldSize, "", folder);
  if (status.ok()) status = syncFile(aside);
  // Room for the new contents before the first old byte is overwritten.
  if (status.ok()) status = reserveSpace(target, newSize);
  if (status.ok()) {
    const HeldSignals held;
    status = writeWhole(contents, target, newSize, folder);
    if (!status.ok()) *incomplete = !writeWhole(aside, target, oldSize, folder).ok();
  }
  closeFile(aside);  // nothing of it is kept
  return status;
}

}  // namespace

Status rewriteInPlace(int contents, const std::string& target, bool* incomplete) {
  *incomplete = false;
  int fd = -1;
  Status status = openRegular(target, Access::kUpdate, &fd);
  if (!status.ok()) return status;
  status = lockCurrent(target, Access::kUpdate, LockKind::kExclusive, &fd);
  if (status.ok()) {
    status = rewriteLocked(contents, fd, incomplete);
    unlockFile(fd);  // closing lets it go anyway
  }
  // What matters is on the disk already.
  if (fd >= 0) closeFile(fd);
  return status;
}

}  // namespace fs
}  // namespace stock
