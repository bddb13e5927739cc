#pragma once

// Helpers for the programs' tests: a screen that records its operations, a
// way to run a built program with a script of answers, and a session with a
// program on a pseudo-terminal.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "console/screen.h"

namespace console {

// Markers written by the recording screen, so that a transcript shows exactly
// where the screen was cleared and where the pause fell.
inline const char kClearMark[] = "[CLS]";
inline const char kPauseMark[] = "[PAUSE]";

// `interactive`: whether the dialogue is to behave as with a user at a
// terminal rather than a piped script.
inline Screen recordingScreen(std::ostream& out, bool interactive = false) {
  return Screen{[&out] { out << kClearMark; }, [&out] { out << kPauseMark; }, interactive};
}

// One scripted conversation and the exact transcript it must produce, for
// table-driven dialogue tests.
struct DialogueCase {
  const char* name;
  std::string script;
  std::string expected;
};

inline void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

struct ProcessResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  bool timedOut = false;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `binary` in directory `cwd` with `input` piped to its standard input,
// and collects what it writes. A program still running after `limit` is killed
// and reported as timed out. With `stdoutPath`, standard output goes to that
// file instead (and `output` stays empty).
ProcessResult runProcess(const std::string& binary, const std::string& input,
                         const std::string& cwd,
                         std::chrono::seconds limit = std::chrono::seconds(30),
                         const std::string& stdoutPath = "");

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

  const std::string& seen() const { return seen_; }

 protected:
  Session() = default;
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
  // The terminal settings the program currently has on its side.
  struct termios settings() const;
};

// A program whose standard input and output are pipes, as when a script or
// another program drives it; standard error is discarded.
class PipeSession : public Session {
 public:
  PipeSession(const std::string& binary, const std::string& cwd);
  ~PipeSession() override;
  // Ends the program's input.
  void closeInput();
};

// A fresh empty directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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

// A regular file whose every read and write fails with an I/O error (the
// test process's memory at address 0), for link targets that stand for a
// failing disk. Empty where the system has no such file.
std::string failingFile();

std::string readFile(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> listDirectory(const std::string& dir);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace console
