// The console on POSIX systems: a terminal driven through termios.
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
#include <ostream>

#include "console/platform.h"

namespace console {
namespace platform {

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

}  // namespace

void setUpConsole() {}

bool inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

bool outputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

long writeOutput(const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

void clearScreen(std::ostream& out) {
  if (!outputIsTerminal()) return;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return;
  out << kClearSequence << std::flush;
}

void waitForKey(std::ostream& out, const char* prompt) {
  const KeyMode mode;
  out << prompt << std::flush;
  if (mode.active()) readKey();
}

}  // namespace platform
}  // namespace console
