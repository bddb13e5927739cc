#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace console {

// The two screen operations of a dialogue. Every dialogue takes a Screen
// rather than touching the terminal itself, so tests can substitute one that
// records where the screen is cleared and where the pause falls.
struct Screen {
  // Empties the screen; the next output starts at the top-left corner.
  std::function<void()> clear;
  // Lets the user read what is on the screen: waits for one key press.
  std::function<void()> pause;
  // A user at a terminal answers: after a failure they read the message and
  // go on. Otherwise the answers come from a script, which must never have
  // an answer read for another question: the program stops instead.
  bool interactive = false;
  // Told of each answer the dialogue refused, with its line of input (see
  // console::Input), or empty. With a script the refusal shifts every later
  // answer to another question, so runProgram names each one on standard
  // error and ends the run with a failure status; at a terminal the user has
  // seen the refusal and answered again, and this stays empty.
  std::function<void(long line, const std::string& answer)> refusedAnswer;
};

// The real console of this process. `out` must be the stream that writes to
// standard output; when standard input is a terminal it is flushed before
// either operation, so that everything written so far is on the screen
// first. With answers piped in, neither operation flushes: the output goes
// out when the program is about to wait for input, or at its end.
//
// clear: in an interactive session (standard input and standard output both
//        terminals; on POSIX, TERM set and not "dumb") clears the screen;
//        otherwise writes nothing.
// pause: when standard input is a terminal, writes the waiting prompt and waits
//        for a single key (all the bytes of one key: a UTF-8 character or an
//        escape sequence), without echo and without Enter; otherwise writes
//        nothing, waits for nothing and consumes no input.
Screen terminalScreen(std::ostream& out);

// The waiting prompt written by the terminal pause.
extern const char kPausePrompt[];

// Sets up the standard streams for the programs: standard output is fully
// buffered and written in large blocks, to a terminal as to a file or a
// pipe (on a Windows console, as UTF-8 text). It is flushed when the program
// is about to wait for input (standard input has nothing buffered left),
// and before every screen operation and the exit.
void prepareStandardStreams();

// Whether standard input began with a UTF-16 byte order mark: it has then
// been read as ending there, before its first answer. A UTF-8 byte order
// mark at its start is skipped (a script saved by Notepad has one).
bool inputIsUtf16();

// The end of a program: flushes `out` (standard output) and returns `status`,
// or 1 after a short message on standard error when anything written to it
// was lost (a full disk, a closed pipe). When the console closes with the
// program (a Windows program started from the Explorer), the user's key is
// awaited first, after the usual pause prompt.
int finish(std::ostream& out, const char* program, int status);

}  // namespace console
