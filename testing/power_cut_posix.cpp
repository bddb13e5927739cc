#include "testing/power_cut_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "safe_save/system_calls.h"
#include "testing/testing.h"

namespace powercut {

namespace {

Tracker* current = nullptr;
safe_save::Status (*systemSync)(int) = nullptr;

}  // namespace

struct TrackerAccess {
  static safe_save::Status sync(int fd) {
    const safe_save::Status status = systemSync(fd);
    if (status.ok() && current != nullptr) current->synced(fd);
    return status;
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
  for (const auto& [name, entry] : names_)
    if (!entry.link) data_[entry.file] = support::readFile(dir_ + "/" + name);
  current = this;
  systemSync = safe_save::systemCalls().sync.function;
  safe_save::systemCalls().sync.function = &TrackerAccess::sync;
}

Tracker::~Tracker() {
  safe_save::systemCalls().sync.function = systemSync;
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
  const Entries names = model == Model::kStrict ? names_ : list();
  for (const auto& [name, entry] : names) {
    const std::string path = into + "/" + name;
    if (entry.link) {
      if (symlink(entry.text.c_str(), path.c_str()) != 0) std::abort();
      continue;
    }
    const auto synced = data_.find(entry.file);
    std::string bytes = synced == data_.end() ? std::string() : synced->second;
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
