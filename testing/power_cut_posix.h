#pragma once

// A power cut, simulated in the manner of the fault-injection file systems
// of storage engines: what was made durable survives, the rest is dropped.
// A tracker watches every sync the stock files make (through their table of
// system calls) and keeps, for one folder, each file's bytes as of its last
// sync and the folder's names as of its own last sync. At any moment it can
// write, into another folder, what a power cut then would leave behind.

#include <sys/types.h>

#include <map>
#include <string>

namespace powercut {

// What survives a power cut.
enum class Model {
  // Strict POSIX: each file's data as of its last fsync, the folder's
  // names as of its last sync (a name never synced is gone, and one
  // removed since comes back).
  kStrict,
  // An ordered journal (ext4's data=ordered): every name and every file's
  // length as they are, in order; data only as synced (what was never
  // synced reads as zeros).
  kOrdered,
};

const char* nameOf(Model model);

// Tracks the folder `dir` from now on, everything in it taken as durable.
// One at a time: it takes the place of the table's sync while it lives.
class Tracker {
 public:
  explicit Tracker(const std::string& dir);
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Writes into the empty folder `into` what a power cut now would leave
  // in the folder, under `model`: regular files and symbolic links.
  void cut(Model model, const std::string& into) const;

 private:
  struct Entry {
    bool link = false;
    std::string text;  // a link's
    ino_t file = 0;    // a regular file's
  };
  using Entries = std::map<std::string, Entry>;

  // Called after each sync that succeeded, of the descriptor `fd`.
  void synced(int fd);
  Entries list() const;

  std::string dir_;
  ino_t folder_ = 0;
  Entries names_;                      // as of the folder's last sync
  std::map<ino_t, std::string> data_;  // each file's bytes as of its last sync

  friend struct TrackerAccess;
};

}  // namespace powercut
