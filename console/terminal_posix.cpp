// The console on POSIX systems: a terminal driven through termios.
//
// Escape sequences written to the terminal:
//   ESC [ H    move the cursor to the top-left corner
//   ESC [ 2 J  erase the whole screen
//
// Keys as the terminal sends them:
//   ESC [ params final  a cursor or function key (final byte 0x40 to 0x7E)
//   ESC O x             a cursor or function key in the other form
//   ESC x               a key typed with Alt
//   0xC0 to 0xF7 ...    the lead byte of a UTF-8 character, then 1 to 3 more
//
// The pause puts the terminal into non-canonical mode without echo, so that a
// single key ends it without Enter, and reads the whole key. The previous
// settings are saved and put back on every way out: the normal return, and
// the signals that end the process (Ctrl-C, Ctrl-\, hangup, termination, a
// broken pipe), through the process's chain of clean-ups (sigchain), which
// then lets the default action happen.
// Ctrl-Z restores the terminal before the process stops, and the pause's
// mode comes back when it is continued. Raw mode is never entered when
// standard input is not a terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "console/platform.h"
#include "sigchain/sigchain.h"

namespace console {
namespace platform {

namespace {

const char kClearSequence[] = "\x1b[H\x1b[2J";

struct termios savedTermios;
struct termios keyTermios;
volatile sig_atomic_t termiosChanged = 0;

void restoreTerminal() {
  if (termiosChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    termiosChanged = 0;
  }
}

// Ctrl-Z: the shell gets its terminal back as it was; once continued, the
// pause is in single-key mode again. SIGSTOP stops the process even where
// the terminal's own stop would be ignored (a group without a shell).
extern "C" void stopWithTerminalRestored(int) {
  const int savedErrno = errno;
  const bool changed = termiosChanged != 0;
  restoreTerminal();
  raise(SIGSTOP);
  if (changed && tcsetattr(STDIN_FILENO, TCSANOW, &keyTermios) == 0) termiosChanged = 1;
  errno = savedErrno;
}

// Single-key mode for the pause: non-canonical, no echo, one byte at a time.
// The settings in force before are saved and put back by the destructor or,
// if the process is ended meanwhile, by the clean-up armed in the signal
// chain (tcsetattr is async-signal-safe). Keys typed ahead stay queued
// (TCSANOW does not flush input).
class KeyMode {
 public:
  KeyMode() {
    if (tcgetattr(STDIN_FILENO, &savedTermios) != 0) return;
    cleanup_ = sigchain::arm(restoreTerminal);
    // Without its clean-up a signal could leave the terminal without echo:
    // the pause then waits for a line instead.
    if (cleanup_ < 0) return;
    struct sigaction stop {};
    stop.sa_handler = stopWithTerminalRestored;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, nullptr, &previousStop_);
    if (previousStop_.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop, nullptr);
    handlersInstalled_ = true;
    keyTermios = savedTermios;
    keyTermios.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyTermios.c_cc[VMIN] = 1;
    keyTermios.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyTermios) == 0) termiosChanged = 1;
  }
  ~KeyMode() {
    restoreTerminal();
    if (!handlersInstalled_) return;
    sigaction(SIGTSTP, &previousStop_, nullptr);
    sigchain::disarm(cleanup_);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  bool active() const { return termiosChanged != 0; }

 private:
  int cleanup_ = -1;
  struct sigaction previousStop_;
  bool handlersInstalled_ = false;
};

// Reads one byte: blocking when `wait` is negative, otherwise only if one
// arrives within `wait` milliseconds. -1 when none.
int readByte(int wait) {
  for (;;) {
    if (wait >= 0) {
      struct pollfd input = {STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&input, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return -1;
    }
    unsigned char byte;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// The bytes after the first of a key come with it: they are read only if
// they arrive at once, so a lone Escape, or a key typed after this one, is
// never taken for part of it.
constexpr int kSameKeyMs = 50;

// Waits for one key and reads all of its bytes.
void readKey() {
  const int first = readByte(-1);
  if (first == 0x1b) {
    const int second = readByte(kSameKeyMs);
    if (second == '[') {
      // Parameters and intermediates up to the final byte.
      for (int c = readByte(kSameKeyMs); c >= 0 && !(c >= 0x40 && c <= 0x7e);
           c = readByte(kSameKeyMs)) {
      }
    } else if (second == 'O') {
      readByte(kSameKeyMs);
    }
  } else if (first >= 0xc0 && first <= 0xf7) {
    const int continuation = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : 1;
    for (int i = 0; i < continuation; ++i)
      if (readByte(kSameKeyMs) < 0) break;
  }
}

}  // namespace

void setUpConsole() {
  // A standard stream the caller closed (`stockinit >&-`) would leave its
  // descriptor free for the next file opened, and the prompts would be
  // written into it. Each one closed is taken by /dev/null, opened for
  // reading only: the program's writes to it then fail, as writes to a
  // lost output do, and its reads end at once.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int taken = open("/dev/null", O_RDONLY | O_NOCTTY);
    // Taken where nothing is, the lowest free descriptor is this one; with
    // no /dev/null the program could not keep its files apart from its
    // streams, and stops before opening any.
    if (taken != fd) std::_Exit(1);
  }
}

// Asked once: what the standard streams are connected to does not change
// while a program runs, and a menu asks before every clearing and pause.
bool inputIsTerminal() {
  static const bool terminal = isatty(STDIN_FILENO) != 0;
  return terminal;
}

bool outputIsTerminal() {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

namespace {
int lastWriteError = 0;
}  // namespace

long write(Stream stream, const char* data, std::size_t size) {
  const int fd = stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno != EINTR) lastWriteError = errno;
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

unsigned long writeError() { return static_cast<unsigned long>(lastWriteError); }

long read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, data, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool isHelpSwitch(const std::string&) { return false; }

std::string moreHelp(const std::string& program) {
  return "man " + program +
         " y la guía LEEME.md\n(con el paquete de Debian, en /usr/share/doc/consola-es/).";
}

bool consoleClosesAtExit() { return false; }

void clearScreen(std::ostream& out) {
  static const bool clears = [] {
    const char* term = std::getenv("TERM");
    return outputIsTerminal() && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  }();
  if (clears) out << kClearSequence << std::flush;
}

void waitForKey(std::ostream& out, const char* prompt) {
  const KeyMode mode;
  out << prompt << std::flush;
  if (mode.active()) readKey();
}

}  // namespace platform
}  // namespace console
