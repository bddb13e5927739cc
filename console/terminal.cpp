// Everything that depends on the platform's terminal interface lives in this
// file, so that another platform needs only another version of it.
//
// Escape sequences written to the terminal:
//   ESC [ H    move the cursor to the top-left corner
//   ESC [ 2 J  erase the whole screen
//
// The pause puts the terminal into non-canonical mode without echo, so that a
// single key ends it without Enter. The previous settings are saved and put
// back on every way out: the normal return, and the signals that end the
// process (Ctrl-C, Ctrl-\, hangup, termination), whose handlers restore the
// terminal and then let the default action happen. Raw mode is never entered
// when standard input is not a terminal.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "console/screen.h"

namespace console {

const char kPausePrompt[] = "Presione una tecla para continuar . . .";

namespace {

const char kClearSequence[] = "\x1b[H\x1b[2J";
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr int kSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);

struct termios savedTermios;
volatile sig_atomic_t termiosChanged = 0;

void restoreTerminal() {
  if (termiosChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    termiosChanged = 0;
  }
}

extern "C" void restoreAndResignal(int sig) {
  restoreTerminal();  // tcsetattr is async-signal-safe
  signal(sig, SIG_DFL);
  raise(sig);
}

bool stdoutIsCapableTerminal() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// Single-key mode for the pause: non-canonical, no echo, one byte at a time.
// The settings in force before are saved and put back by the destructor or,
// if the process is ended meanwhile, by the signal handlers. Keys typed ahead
// stay queued (TCSANOW does not flush input).
class KeyMode {
 public:
  KeyMode() {
    if (tcgetattr(STDIN_FILENO, &savedTermios) != 0) return;
    struct sigaction handler {};
    handler.sa_handler = restoreAndResignal;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
      sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      // A signal the caller chose to ignore (nohup, say) stays ignored.
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &handler, nullptr);
    }
    handlersInstalled_ = true;
    struct termios raw = savedTermios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) termiosChanged = 1;
  }
  ~KeyMode() {
    restoreTerminal();
    if (!handlersInstalled_) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  bool active() const { return termiosChanged != 0; }

 private:
  struct sigaction previous_[kSignalCount];
  bool handlersInstalled_ = false;
};

// Waits for one byte from the terminal.
void readKey() {
  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

// Standard output with a large buffer, for output sent to a file or a pipe.
class StdoutBuffer : public std::streambuf {
 public:
  StdoutBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = write(STDOUT_FILENO, p, static_cast<std::size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return true;
  }

  char buffer_[1 << 16];
};

}  // namespace

Screen terminalScreen(std::ostream& out) {
  Screen screen;
  screen.clear = [&out] {
    out.flush();
    if (stdoutIsCapableTerminal()) out << kClearSequence << std::flush;
  };
  screen.pause = [&out] {
    out.flush();
    if (!isatty(STDIN_FILENO)) return;
    {
      // The mode is switched before the prompt appears, so that a key
      // pressed as soon as the prompt shows is neither echoed nor held for
      // a line end.
      KeyMode mode;
      out << kPausePrompt << std::flush;
      if (mode.active()) readKey();
    }
    out << '\n' << std::flush;
  };
  screen.interactive = isatty(STDIN_FILENO) != 0;
  return screen;
}

void prepareStandardStreams() {
  // Unsynchronised streams buffer on their own: far faster for long listings
  // sent to a file or a pipe. On a terminal, stay with stdio's line buffering.
  if (isatty(STDOUT_FILENO)) return;
  std::ios::sync_with_stdio(false);
  // Never destroyed: the standard streams flush it at exit, after every
  // static object of the program is gone.
  static StdoutBuffer* buffer = new StdoutBuffer;
  std::cout.rdbuf(buffer);
}

int finish(std::ostream& out, const char* program, int status) {
  if (out.flush()) return status;
  std::cerr << program << ": no se puede escribir en la salida estandar." << std::endl;
  return 1;
}

}  // namespace console
