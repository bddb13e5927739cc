#pragma once

// What the console layer needs from the platform, one file per platform
// (terminal_posix.cpp, terminal_windows.cpp), chosen in CMake. Only
// console/ sees this header.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace console {
namespace platform {

// Sets up the process's console once, at start: on Windows the code pages
// and the translation mode of standard output.
void setUpConsole();

bool inputIsTerminal();
// Whether standard output is a terminal.
bool outputIsTerminal();

// The two output streams of a program.
enum class Stream { kOutput, kError };

// Writes to standard output or standard error: the number of bytes taken, or
// -1. Text written to a console (on Windows) is UTF-8, shown as such; a
// character split between two calls is shown whole by the second.
long write(Stream stream, const char* data, std::size_t size);
// Why the last write that failed did, in the system's terms (errno on
// POSIX, GetLastError()'s codes on Windows).
unsigned long writeError();

// Reads up to `size` bytes of standard input, waiting for at least one: the
// number read, 0 at its end, or -1. On Windows in text mode (CR LF reads as
// LF; Ctrl-Z ends the input), as answers typed or piped there are.
long read(char* data, std::size_t size);

// The program's arguments, its name first, as UTF-8 whatever the system's
// code page.
std::vector<std::string> arguments(int argc, char** argv);

// Whether `argument` asks for help in the platform's own way, besides
// --help and -h: "/?" on Windows; nothing on POSIX.
bool isHelpSwitch(const std::string& argument);

// Where --help sends the user for more: the manual page and the guide as
// this platform has them, after "Más información: ", in lines that fit in
// 80 columns.
std::string moreHelp(const std::string& program);

// Whether the console the program runs in closes when it ends, so that its
// last words would vanish unread: on Windows, a console made for this
// program alone (started from the Explorer), with standard input and output
// both that console. Never on POSIX, where a terminal outlives its programs.
bool consoleClosesAtExit();

// Empties the terminal's screen when standard output is one that can be
// cleared; otherwise does nothing. `out` (standard output) has been flushed;
// a clearing written through it is flushed too.
void clearScreen(std::ostream& out);

// Writes `prompt` to `out` and waits for one key, standard input being a
// terminal. The terminal is put in single-key mode before the prompt shows,
// so that an early key is neither echoed nor held for a line end.
void waitForKey(std::ostream& out, const char* prompt);

}  // namespace platform
}  // namespace console
