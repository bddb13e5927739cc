// The console on Windows: the console API.
//
// The screen is cleared by filling the console's buffer with blanks and
// putting the cursor at the top-left corner. The pause reads one key with
// _getch, which neither echoes nor waits for Enter; an extended key (arrows,
// function keys) arrives as two codes and counts as one key. While a program
// runs, the console's code pages are UTF-8, so that the text typed is stored
// as UTF-8 as on every other platform; the previous ones are put back when
// it ends, Ctrl-C included.
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "console/platform.h"

namespace console {
namespace platform {

namespace {

bool isConsole(DWORD which) {
  DWORD mode;
  // _isatty is also true for NUL: only a real console has a console mode.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

UINT savedInputCodePage = 0;
UINT savedOutputCodePage = 0;

void restoreCodePages() {
  if (savedInputCodePage != 0) SetConsoleCP(savedInputCodePage);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

BOOL WINAPI restoreOnControl(DWORD) {
  restoreCodePages();
  return FALSE;  // then the default handling ends the process
}

}  // namespace

void setUpConsole() {
  // Redirected output (and error output) is byte for byte what the program
  // writes, line ends included, as on other platforms; standard input stays in text mode, so
  // answers ended by CR LF read as usual.
  if (!outputIsTerminal()) _setmode(_fileno(stdout), _O_BINARY);
  if (!isConsole(STD_ERROR_HANDLE)) _setmode(_fileno(stderr), _O_BINARY);
  savedInputCodePage = GetConsoleCP();
  savedOutputCodePage = GetConsoleOutputCP();
  if (savedInputCodePage != 0) SetConsoleCP(CP_UTF8);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(CP_UTF8);
  std::atexit(restoreCodePages);
  SetConsoleCtrlHandler(restoreOnControl, TRUE);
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

long writeOutput(const char* data, std::size_t size) {
  const unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _write(_fileno(stdout), data, chunk);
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
