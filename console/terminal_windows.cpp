// The console on Windows: the console API.
//
// The screen is cleared by filling the console's buffer with blanks and
// putting the cursor at the top-left corner. The pause reads one key with
// _getch, which neither echoes nor waits for Enter; an extended key (arrows,
// function keys) arrives as two codes and counts as one key. While a program
// runs, the code page of each of its standard handles that is the console
// is UTF-8; the previous ones are put back when it ends, Ctrl-C included.
// What is typed is read as UTF-16 (ReadConsoleW) and stored as UTF-8 as on
// every other platform.
//
// Text for the console is written with WriteConsoleW: the C runtime's own
// text mode would take the program's UTF-8 for the ANSI code page, and
// writes a console one byte at a time. Output that is not a console (a file,
// a pipe) is written as bytes, in binary mode, as on every other platform.
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "console/platform.h"
#include "console/typed_text.h"
#include "utf16/utf16.h"

namespace console {
namespace platform {

namespace {

bool isConsole(DWORD which) {
  DWORD mode;
  // _isatty is also true for NUL: only a real console has a console mode.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// UTF-8 text for one console. A character whose bytes are split between two
// writes is held back until its last byte comes, so that it shows whole.
class ConsoleText {
 public:
  // Shows `data` on `console`; false when the console refused it.
  bool write(HANDLE console, const char* data, std::size_t size) {
    std::string text(held_);
    text.append(data, size);
    const std::size_t whole = wholeCharacters(text);
    held_ = text.substr(whole);
    text.resize(whole);
    return show(console, toConsole(text));
  }

 private:
  // How many leading bytes of `text` end on a character's last byte.
  static std::size_t wholeCharacters(const std::string& text) {
    const std::size_t end = text.size();
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
      const auto byte = static_cast<unsigned char>(text[end - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? end - back : end;
    }
    return end;
  }

  // UTF-16 for the console, each line end as CR LF, as text mode wrote it.
  // Bytes that are not UTF-8 show as the replacement character.
  static std::wstring toConsole(const std::string& text) {
    const std::wstring wide = utf16::widen(text);
    std::wstring lines;
    lines.reserve(wide.size() + wide.size() / 16);
    for (const wchar_t c : wide) {
      if (c == L'\n') lines += L'\r';
      lines += c;
    }
    return lines;
  }

  // In parts small enough for every version of the console.
  static bool show(HANDLE console, const std::wstring& text) {
    constexpr std::size_t kPart = 8192;
    for (std::size_t at = 0; at < text.size();) {
      const DWORD part = static_cast<DWORD>(std::min(kPart, text.size() - at));
      DWORD written = 0;
      if (!WriteConsoleW(console, text.data() + at, part, &written, nullptr) || written == 0)
        return false;
      at += written;
    }
    return true;
  }

  std::string held_;
};

// The code pages found at start, put back at the end; 0 where this program
// left them alone.
UINT savedInputCodePage = 0;
UINT savedOutputCodePage = 0;

void restoreCodePages() {
  if (savedInputCodePage != 0) SetConsoleCP(savedInputCodePage);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

// The status a program ends with when Ctrl+C, Ctrl+Break or closing its
// console stops it: never 0, whatever the system's own handling would give
// (Wine's gives 0), and the same number as on Linux (128 + SIGINT).
constexpr UINT kStoppedStatus = 130;

// The last handler of the console's control events: the ones set later
// (a save's, which removes its temporary files) have run by now. Ends the
// program at once, as the system's own handling would; nothing is written.
BOOL WINAPI endOnControl(DWORD) {
  restoreCodePages();
  TerminateProcess(GetCurrentProcess(), kStoppedStatus);
  return TRUE;
}

}  // namespace

void setUpConsole() {
  // A standard handle the caller did not give leaves the runtime's
  // descriptor free for the next file opened, and the prompts would be
  // written into it: each one missing is taken by NUL, opened for reading
  // only, so that writes to it fail as writes to a lost output do.
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    // Where the runtime keeps the slot anyway, NUL lands elsewhere and goes.
    const int taken = _open("NUL", _O_RDONLY | _O_BINARY);
    if (taken >= 0 && taken != fd) _close(taken);
  }
  // Redirected output (and error output) is byte for byte what the program
  // writes, line ends included, as on other platforms; standard input stays in text mode, so
  // answers ended by CR LF read as usual.
  if (!outputIsTerminal()) _setmode(_fileno(stdout), _O_BINARY);
  if (!isConsole(STD_ERROR_HANDLE)) _setmode(_fileno(stderr), _O_BINARY);
  // The code pages belong to the console, which other programs share: a
  // program reading this one's output through a pipe at the same console
  // (stockdb | more) shows text by them. So each is switched only for a
  // handle of this program's that is the console itself, and put back as
  // it was.
  if (isConsole(STD_INPUT_HANDLE) && GetConsoleCP() != CP_UTF8) {
    savedInputCodePage = GetConsoleCP();
    if (savedInputCodePage != 0 && !SetConsoleCP(CP_UTF8)) savedInputCodePage = 0;
  }
  if (outputIsTerminal() && GetConsoleOutputCP() != CP_UTF8) {
    savedOutputCodePage = GetConsoleOutputCP();
    if (savedOutputCodePage != 0 && !SetConsoleOutputCP(CP_UTF8)) savedOutputCodePage = 0;
  }
  std::atexit(restoreCodePages);
  // Set first, so that it runs last.
  SetConsoleCtrlHandler(endOnControl, TRUE);
}

// Asked once: what the standard handles are does not change while a program
// runs, and a menu asks before every clearing and pause.
bool inputIsTerminal() {
  static const bool console = isConsole(STD_INPUT_HANDLE);
  return console;
}

bool outputIsTerminal() {
  static const bool console = isConsole(STD_OUTPUT_HANDLE);
  return console;
}

namespace {
unsigned long lastWriteError = 0;
}  // namespace

long write(Stream stream, const char* data, std::size_t size) {
  const bool output = stream == Stream::kOutput;
  static const bool errorIsConsole = isConsole(STD_ERROR_HANDLE);
  if (output ? outputIsTerminal() : errorIsConsole) {
    // Never destroyed: the standard streams may still write at exit.
    static ConsoleText* const outputText = new ConsoleText;
    static ConsoleText* const errorText = new ConsoleText;
    const HANDLE console = GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    const std::size_t part = std::min<std::size_t>(size, LONG_MAX);
    if ((output ? outputText : errorText)->write(console, data, part))
      return static_cast<long>(part);
    lastWriteError = GetLastError();
    return -1;
  }
  const unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  _doserrno = 0;
  const int written = _write(output ? _fileno(stdout) : _fileno(stderr), data, chunk);
  if (written < 0) {
    // The system's error where a system call failed; else the runtime's own.
    lastWriteError = _doserrno != 0    ? _doserrno
                     : errno == ENOSPC ? ERROR_DISK_FULL
                                       : ERROR_WRITE_FAULT;
  }
  return written;
}

unsigned long writeError() { return lastWriteError; }

namespace {

// Standard input when it is a console: read as UTF-16 with ReadConsoleW,
// whatever the code pages. Read as bytes through the C runtime, the consoles
// of Windows 10 (and Windows 11's before its newer console host) give a NUL
// byte for each character beyond ASCII typed.
class ConsoleInput {
 public:
  long read(char* data, std::size_t size) {
    while (pending_.empty()) {
      if (typed_.ended()) return 0;
      char16_t units[1024];
      DWORD got = 0;
      static_assert(sizeof(char16_t) == sizeof(wchar_t), "the console's UTF-16 units");
      if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), units, 1024, &got, nullptr)) return -1;
      if (got == 0) {
        // The end: what was held back (half a pair, a CR) goes out, once.
        pending_ = typed_.finish();
        if (pending_.empty()) return 0;
        break;
      }
      pending_ = typed_.take(units, got);
    }
    const std::size_t n = std::min(size, pending_.size());
    pending_.copy(data, n);
    pending_.erase(0, n);
    return static_cast<long>(n);
  }

 private:
  TypedText typed_;
  std::string pending_;  // UTF-8 not yet handed out
};

}  // namespace

long read(char* data, std::size_t size) {
  if (inputIsTerminal()) {
    static ConsoleInput* const console = new ConsoleInput;  // never destroyed
    return console->read(data, size);
  }
  const unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _read(_fileno(stdin), data, chunk);
}

// The C runtime's argv is in the ANSI code page: the command line itself is
// read in UTF-16, split by the same rules, and turned into UTF-8.
std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) LocalFree(wide);
    return {argv, argv + argc};
  }
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(utf16::narrow(wide[i]));
  LocalFree(wide);
  return result;
}

bool isHelpSwitch(const std::string& argument) { return argument == "/?"; }

std::string moreHelp(const std::string&) {
  return "la guía LEEME.txt, en la carpeta del programa.";
}

bool consoleClosesAtExit() {
  if (!inputIsTerminal() || !outputIsTerminal()) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void clearScreen(std::ostream&) {
  if (!outputIsTerminal()) return;
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD origin = {0, 0};
  DWORD written;
  FillConsoleOutputCharacterA(console, ' ', cells, origin, &written);
  FillConsoleOutputAttribute(console, info.wAttributes, cells, origin, &written);
  SetConsoleCursorPosition(console, origin);
}

void waitForKey(std::ostream& out, const char* prompt) {
  out << prompt << std::flush;
  const int key = _getch();
  if (key == 0 || key == 0xE0) {
    _getch();  // the second code of an extended key
  } else if (key == 3) {
    // Ctrl-C reaches _getch as a key: end the program as at any prompt.
    restoreCodePages();
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

}  // namespace platform
}  // namespace console
