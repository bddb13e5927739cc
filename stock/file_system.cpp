// The parts of the stock files' file-system layer that are the same on every
// platform: what reaches the system through the table of calls, and names.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "stock/file_system.h"

namespace stock {
namespace fs {

namespace {
// Index of the first character after the last separator, or 0 when there is none, so the text
// before it and the text from it on always rebuild the path. "a/b/Productos.dat" gives 4; a path
// ending in a separator gives its length, and so an empty name.
std::string::size_type nameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? 0 : slash + 1;
}
}  // namespace

namespace {
// Codes with bit 29 set: no system's error number, and on Windows the bit
// that marks an application's own codes.
constexpr unsigned long kForeignLink = 0x20000001;
constexpr unsigned long kLinkChanged = 0x20000002;
}  // namespace

Status foreignLink() { return Status::failure(kForeignLink); }
Status linkChanged() { return Status::failure(kLinkChanged); }

// Null tells the caller that the code is not one of these two. The texts are literals, so the
// pointer never expires.
const char* ownDescription(Status status) {
  switch (status.code()) {
    case kForeignLink:
      return "es un enlace simbólico de otro usuario en una carpeta compartida, y no se sigue";
    case kLinkChanged:
      return "el enlace simbólico lleva ahora a otro fichero, y no se ha sustituido";
    default:
      return nullptr;
  }
}

std::string baseName(const std::string& path) { return path.substr(nameStart(path)); }

// The folder part stays in front, so the temporary file lies beside its target and can be renamed
// over it within one file system. `unique` must stay right before kTemporaryEnd:
// systemCreateTemporary() has mkostemps fill in the X's just ahead of that suffix.
std::string temporaryName(const std::string& target, const std::string& unique) {
  const std::size_t start = nameStart(target);
  return target.substr(0, start) + "." + target.substr(start) + kTemporaryMark + unique +
         kTemporaryEnd;
}

std::string freshTemporaryName(const std::string& target) {
  // Seeded by the clock and by where this process keeps the state (which
  // differs between processes): a name already taken is simply tried again
  // by the caller, so only its spread matters.
  static std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&state);
  // A linear congruential step, wrapping modulo 2^64. The name takes the upper 32 bits, because
  // the low bits of such a generator repeat after short periods.
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  char unique[16];
  // Zero-padded to exactly eight hexadecimal digits, which isTemporaryName() accepts.
  std::snprintf(unique, sizeof unique, "%08llx",
                static_cast<unsigned long long>(state >> 32) & 0xffffffffull);
  return temporaryName(target, unique);
}

bool isTemporaryName(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + kTemporaryMark;
  const std::string end = kTemporaryEnd;
  // The length test comes first: it keeps the prefix and the end from overlapping in a short name,
  // and the subtraction below from wrapping round.
  if (name.size() < prefix.size() + end.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - end.size(), end.size(), end) != 0)
    return false;
  const std::size_t unique = name.size() - prefix.size() - end.size();
  if (unique < 6 || unique > 8) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + unique; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// `*replaced` is set only once the rename has succeeded and is otherwise left untouched, so the
// caller must initialise it. A failure returned with it true concerns the backup alone: the new
// file is already in place.
Status finishReplacement(Status renamed, const std::string& backupTemp, const std::string& backup,
                         Status (*putInPlace)(const std::string& from, const std::string& to),
                         bool* replaced) {
  if (!renamed.ok()) {
    if (!backupTemp.empty()) removeTemporary(backupTemp);
    return renamed;
  }
  *replaced = true;
  if (backupTemp.empty()) return Status();
  const Status kept = putInPlace(backupTemp, backup);
  if (kept.ok()) return kept;
  removeTemporary(backupTemp);
  return kept.about(backup);
}

Status readSome(int fd, void* buffer, std::size_t size, std::size_t* got) {
  return systemCalls().read(fd, buffer, size, got);
}

Status writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    std::size_t written = 0;
    const Status status = systemCalls().write(fd, p + done, size - done, &written);
    if (!status.ok()) return status;
    // A successful write of nothing would otherwise repeat this loop for ever.
    if (written == 0) return noRoom();
    done += written;
  }
  return Status();
}

// Both descriptors' offsets move and are not put back. `to` is not cut, so anything it holds past
// `size` remains.
Status copyStart(int from, int to, std::int64_t size, const std::string& fromName,
                 const std::string& toName) {
  Status status = seekTo(from, 0);
  if (!status.ok()) return status.about(fromName);
  status = seekTo(to, 0);
  if (!status.ok()) return status.about(toName);
  std::vector<char> block(std::size_t{1} << 16);
  for (std::int64_t done = 0; done < size;) {
    // The minimum is taken in 64 bits before narrowing, so a large remainder is not truncated
    // where size_t has 32. With full reads, 150000 bytes go as 65536, 65536 and 18928.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
    std::size_t got = 0;
    status = readSome(from, block.data(), want, &got);
    if (!status.ok()) return status.about(fromName);
    if (got == 0) return Status::failure(0).about(fromName);  // shorter than it was
    status = writeAll(to, block.data(), got);
    if (!status.ok()) return status.about(toName);
    done += static_cast<std::int64_t>(got);
  }
  return Status();
}

Status syncFile(int fd) { return systemCalls().sync(fd); }

}  // namespace fs
}  // namespace stock
