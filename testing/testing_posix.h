#pragma once

// Test helpers that need a POSIX system: programs driven step by step over
// pipes or on a pseudo-terminal, and real faults (a file-size limit, a file
// that fails to read). Tests that use them are built only there.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "testing/testing.h"

namespace support {

// A running program driven step by step: answers are sent as they are
// needed, and each step waits for what the program has written, never for a
// fixed time.
class Session {
 public:
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads until everything read since the last expect contains `text`;
  // returns false on timeout or end of output. `seen` keeps what was read.
  bool expect(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything that arrives within `wait`, consumed: for checking that
  // nothing arrives while the program must be waiting.
  std::string drain(std::chrono::milliseconds wait);
  void send(const std::string& keys);
  // Waits for the program to end; its exit status, or -1 when a signal
  // ended it.
  int wait();
  // Waits for the program to end; the signal that ended it, or 0.
  int waitForSignal();
  // Waits until the program stops (as by Ctrl-Z); false if it ends instead.
  bool waitUntilStopped();

  const std::string& seen() const { return seen_; }

 protected:
  Session() = default;
  // Output read outside expect(), kept for it.
  void keep(const char* data, std::size_t size);
  int output_ = -1;  // what the program writes arrives here
  int input_ = -1;   // what is sent goes here (may equal output_)
  pid_t pid_ = -1;

 private:
  int reap();
  std::string seen_;     // output read since the last successful expect, up to the match
  std::string pending_;  // output read but not yet matched
};

// A program running on a pseudo-terminal, driven like a user at a keyboard.
class PtySession : public Session {
 public:
  PtySession(const std::string& binary, const std::string& cwd);
  // The same, but with `pipedInput` as its standard input instead of the
  // terminal: a script piped in, the output on a terminal.
  PtySession(const std::string& binary, const std::string& cwd, const std::string& pipedInput);
  // The terminal settings the program currently has on its side.
  struct termios settings() const;
  // Waits until the terminal's settings satisfy `condition` (the program
  // changes them on its own time); false when `limit` passes first.
  bool waitForSettings(bool (*condition)(const struct termios&),
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  PtySession(const std::string& binary, const std::string& cwd, const std::string* pipedInput);
};

// A program whose standard input and output are pipes, as when a script or
// another program drives it; standard error is discarded.
class PipeSession : public Session {
 public:
  PipeSession(const std::string& binary, const std::string& cwd);
  ~PipeSession() override;
  // Ends the program's input.
  void closeInput();
  // Stops reading what the program writes: its next write meets a broken
  // pipe.
  void closeOutput();
};

// Protections only show to a user without privileges: root may write any
// file and any folder. Runs `body` as such a user and returns what it
// returns: when the tests run as root, in a child process as user and group
// kUnprivileged; otherwise directly, the test's user being one already.
std::string unprivileged(const std::function<std::string()>& body);
// Runs `body` in a child process, and returns what it returns: for a test
// that changes what a process cannot take back (its mounts, its user).
std::string inChild(const std::function<std::string()>& body);
inline constexpr uid_t kUnprivileged = 65534;  // "nobody" on Debian
// Gives `path` to the user unprivileged() runs as (nothing when not root).
void giveToUnprivileged(const std::string& path);
bool runningAsRoot();

// Adds the entries `entries` (setfacl's form, "u:4242:rw-,g::---") to the
// access list of `path`: false where setfacl is missing (package acl) or
// the file system keeps no access list.
bool addAccess(const std::string& path, const std::string& entries);
// The access list of `path` as getfacl shows it by numbers; "" where it
// cannot be told.
std::string accessListOf(const std::string& path);

// Ends a loop of work with SIGTERM at `rounds` moments spread over it: for
// each round a child process runs `step(0)`, `step(1)`, ... for ever (as the
// user unprivileged() runs as, when `unprivileged`), and is ended with
// SIGTERM a different while after its first step; `check(round)` then
// checks what it left. The child must be ended by the signal itself.
void terminateAtManyMoments(int rounds, bool unprivileged, const std::function<void(long)>& step,
                            const std::function<void(int round)>& check);

// Makes `path` a sparse file: `offset` bytes of nothing (a hole, which
// reads as zeros and takes no room on the disk), then `bytes`. False when
// the file system filled the hole in rather than keeping it (a test would
// then write gigabytes, and may skip). A file that cannot be made fails the
// test: a build whose offsets stop at 2 GiB must not pass as a skip.
bool writeSparseFile(const std::string& path, std::int64_t offset, const std::string& bytes);
// The `size` bytes of `path` at `offset` (fewer at its end).
std::string readAt(const std::string& path, std::int64_t offset, std::size_t size);

// Writes past `bytes` into any regular file fail (EFBIG), as on a full disk,
// while reading goes on normally: a real fault for the code under test.
// SIGXFSZ is ignored meanwhile so the failure is reported, not fatal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  unsigned long saved_ = 0;
  void (*previous_)(int) = nullptr;
  bool signalSet_ = false;
  bool ok_ = false;
};

}  // namespace support
