#pragma once

// Helpers for the programs' tests, on every platform: a screen that records
// its operations, a way to run a built program with a script of answers, and
// temporary directories and files. What only POSIX systems offer is in
// testing_posix.h.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"

namespace support {

// Markers written by the recording screen, so that a transcript shows exactly
// where the screen was cleared and where the pause fell.
inline const char kClearMark[] = "[CLS]";
inline const char kPauseMark[] = "[PAUSE]";

// `interactive`: whether the dialogue is to behave as with a user at a
// terminal rather than a piped script.
inline console::Screen recordingScreen(std::ostream& out, bool interactive = false) {
  return console::Screen{[&out] { out << kClearMark; }, [&out] { out << kPauseMark; }, interactive,
                         nullptr};
}

// Pieces of transcript every dialogue shares: a clearing; the pause and the
// clearing that end an operation; the refusals of a bad number and of a
// menu choice out of range.
inline const std::string kCleared = kClearMark;
inline const std::string kDone = std::string(kPauseMark) + kClearMark;
inline const std::string kNotANumberLine = "Debes introducir un numero entero.\n";
inline const std::string kOutOfRangeLine = "Numero erroneo debe estar comprendido en 1 y 6\n";

// One step of a dialogue: what the user answers, and everything the program
// shows in response, up to the moment it reads the next answer. A step
// remembers where it is written, so that a failing step points at its line.
struct DialogueStep {
  DialogueStep(std::string answer_, std::string shows_, const char* file_ = __builtin_FILE(),
               int line_ = __builtin_LINE())
      : answer(std::move(answer_)), shows(std::move(shows_)), file(file_), line(line_) {}
  std::string answer;
  std::string shows;
  const char* file;
  int line;
};

using DialogueSteps = std::vector<DialogueStep>;

// Several runs of steps, one after the other.
inline DialogueSteps joinSteps(std::initializer_list<DialogueSteps> parts) {
  DialogueSteps all;
  for (const DialogueSteps& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A named dialogue, for tables of dialogues run as parameterized tests.
struct NamedDialogue {
  const char* name;
  DialogueSteps steps;
};

inline void PrintTo(const NamedDialogue& d, std::ostream* os) { *os << d.name; }

// Input as a user types it at a terminal: one line at a time, each given
// only once the program has taken everything before it and asks for more.
// `onWait`, when set, runs each time the program waits for a line, before
// it gets it (and once more at the end of the input).
class TypedLines : public std::streambuf {
 public:
  explicit TypedLines(const std::string& text, std::function<void()> onWait = nullptr);

 private:
  int_type underflow() override;

  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::function<void()> onWait_;
};

// Runs a dialogue once on all the answers joined, and checks its transcript
// step by step: first `opening` (what is shown before the first answer),
// then what each step shows, then nothing more. `run` takes the script and
// returns the transcript.
void checkDialogue(const std::string& opening, const std::vector<DialogueStep>& steps,
                   const std::function<std::string(const std::string&)>& run);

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
// The same for a program given its arguments: `command` is the program and
// then each argument.
ProcessResult runCommand(const std::vector<std::string>& command, const std::string& input,
                         const std::string& cwd,
                         std::chrono::seconds limit = std::chrono::seconds(30),
                         const std::string& stdoutPath = "");
// The same with standard input read from the existing file `inputPath`.
ProcessResult runCommandReading(const std::vector<std::string>& command,
                                const std::string& inputPath, const std::string& cwd,
                                std::chrono::seconds limit, const std::string& stdoutPath);

// A built program whose standard input and output are pipes, driven step by
// step as a script or another program would drive it, on every platform:
// answers are sent as they are needed, and each step waits for what the
// program has written, never for a fixed time. Standard error is discarded.
class PipedProgram {
 public:
  PipedProgram(const std::string& binary, const std::string& cwd);
  // Kills the program if it is still running.
  ~PipedProgram();
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  bool started() const;
  // Reads until what the program wrote since the last expect contains
  // `text`; false on timeout or end of output.
  bool expect(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void send(const std::string& keys);
  // Ends the program's input.
  void closeInput();
  // Waits for the program to end; its exit status, or -1 when it was killed
  // (or could not be waited for).
  int wait();
  // Ends the program at once, as a kill from outside would (SIGKILL,
  // TerminateProcess), and waits until it has ended.
  void kill();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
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

std::string readFile(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> listDirectory(const std::string& dir);
// The folder `dir` as a program started in it names its current folder:
// whole, with the system's own separators (on POSIX with no link left in it).
std::string workingFolder(const std::string& dir);

// A regular file whose every read and write fails with an I/O error (the
// test process's memory at address 0), for link targets that stand for a
// failing disk. Empty where the system has no such file (then tests of
// read errors are skipped).
std::string failingFile();

// The most memory this process has held so far, in KiB.
long peakMemoryKiB();
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace support
