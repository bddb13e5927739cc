/*
 * Works out what a folder would hold after a power cut, by putting wrappers in place of the
 * durability entries of safe_save::systemCalls(). A sync that succeeds reaches Tracker::synced,
 * which records the folder's names or one file's bytes; cut() writes a folder from that record.
 * The table and `current` are global, so one Tracker lives at a time, and its destructor puts the
 * system's functions back.
 */
#include "testing/power_cut_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <utility>

#include "safe_save/system_calls.h"
#include "testing/testing.h"

namespace powercut {

namespace {

Tracker* current = nullptr;
constexpr std::size_t kDurable = std::size(safe_save::kDurabilityCalls);
// The system's function of each entry that makes data durable, while a
// tracker stands in for them.
safe_save::Status (*systemDurable[kDurable])(int) = {};

}  // namespace

struct TrackerAccess {
  // Entry `I` of kDurabilityCalls: the system's call, then what it made
  // durable kept.
  template <std::size_t I>
  static safe_save::Status durable(int fd) {
    // The system's call goes first: a sync that fails leaves the record as it was.
    const safe_save::Status status = systemDurable[I](fd);
    if (status.ok() && current != nullptr) current->synced(fd);
    return status;
  }
  // A plain function pointer carries no index, so each entry gets its own durable<I>. The fold
  // saves the system's function before overwriting it.
  template <std::size_t... I>
  static void track(std::index_sequence<I...>) {
    ((systemDurable[I] = (safe_save::systemCalls().*safe_save::kDurabilityCalls[I]).function,
      (safe_save::systemCalls().*safe_save::kDurabilityCalls[I]).function = &durable<I>),
     ...);
  }
  static void untrack() {
    for (std::size_t i = 0; i < kDurable; ++i)
      (safe_save::systemCalls().*safe_save::kDurabilityCalls[i]).function = systemDurable[i];
  }
};

const char* nameOf(Model model) {
  return model == Model::kStrict ? "a power cut (strict POSIX)"
                                 : "a power cut (an ordered journal)";
}

Tracker::Tracker(const std::string& dir) : dir_(dir) {
  if (current != nullptr) std::abort();  // one at a time
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) std::abort();
  folder_ = st.st_ino;
  names_ = list();
  // What is there at the start counts as already durable.
  for (const auto& [name, entry] : names_)
    if (!entry.link) data_[entry.file] = support::readFile(dir_ + "/" + name);
  current = this;
  TrackerAccess::track(std::make_index_sequence<kDurable>());
}

Tracker::~Tracker() {
  TrackerAccess::untrack();
  current = nullptr;
}

Tracker::Entries Tracker::list() const {
  Entries entries;
  DIR* listing = opendir(dir_.c_str());
  if (listing == nullptr) return entries;
  while (const dirent* found = readdir(listing)) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = dir_ + "/" + name;
    if (lstat(path.c_str(), &st) != 0) continue;
    Entry entry;
    if (S_ISLNK(st.st_mode)) {
      char text[4096];
      const ssize_t n = readlink(path.c_str(), text, sizeof text);
      entry.link = true;
      entry.text.assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      // Bytes are kept by inode, so a file synced under one name and then renamed keeps them.
      entry.file = st.st_ino;
    } else {
      continue;
    }
    entries[name] = entry;
  }
  closedir(listing);
  return entries;
}

void Tracker::synced(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode) && st.st_ino == folder_) {
    names_ = list();
  } else if (S_ISREG(st.st_mode)) {
    data_[st.st_ino] = support::readFile("/proc/self/fd/" + std::to_string(fd));
  }
}

void Tracker::cut(Model model, const std::string& into) const {
  // With a new file synced and renamed over `a`, but the folder not synced since, kStrict gives
  // `a` its old bytes and kOrdered the new ones.
  const Entries names = model == Model::kStrict ? names_ : list();
  for (const auto& [name, entry] : names) {
    const std::string path = into + "/" + name;
    if (entry.link) {
      if (symlink(entry.text.c_str(), path.c_str()) != 0) std::abort();
      continue;
    }
    const auto synced = data_.find(entry.file);
    std::string bytes = synced == data_.end() ? std::string() : synced->second;
    // A file synced at 10 bytes and grown to 15 comes out as 10 bytes under kStrict, and as those
    // 10 plus five zeros here.
    if (model == Model::kOrdered) {
      // The length as it is now; what was never synced reads as zeros.
      struct stat st {};
      if (stat((dir_ + "/" + name).c_str(), &st) == 0)
        bytes.resize(static_cast<std::size_t>(st.st_size), '\0');
    }
    support::writeFile(path, bytes);
  }
}

}  // namespace powercut
