#pragma once

// What the console layer needs from the platform, one file per platform
// (terminal_posix.cpp, terminal_windows.cpp), chosen in CMake. Only
// console/ sees this header.

#include <cstddef>
#include <iosfwd>

namespace console {
namespace platform {

// Sets up the process's console once, at start: on Windows the code pages
// and the translation mode of standard output.
void setUpConsole();

bool inputIsTerminal();
// Whether standard output is a terminal.
bool outputIsTerminal();

// Writes to standard output: the number of bytes written, or -1.
long writeOutput(const char* data, std::size_t size);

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
