#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace console {

// What a program tells about itself on its command line.
struct ProgramInfo {
  const char* name;        // as the user types it
  const char* usage;       // the text of --help, before the options every program has
  const char* exitStatus;  // the exit statuses, one "  N  meaning" line each
};

struct Screen;

// Handles a program's command line (`arguments`, the program's name first),
// as GNU programs do. With no arguments, or "--" alone, returns nullopt: the
// program runs as it always has. Otherwise it touches no file and reads
// nothing, and returns the exit status:
//   --help, -h  the usage text, the options, the exit statuses and where to
//               read more on `out`; 0 (on Windows, /? as well)
//   --version   "<name> (consola-es) <version>" and the licence on `out`; 0
//   the first of those wins, whatever follows it
//   an unknown option before "--": "opción no reconocida «…»" and a line
//               pointing to --help on `err`; 2
//   a word that is no option (these programs take none), or anything after
//               "--": "sobra el argumento «…»" and the same line; 2
std::optional<int> handleArguments(const std::vector<std::string>& arguments,
                                   const ProgramInfo& program, std::ostream& out,
                                   std::ostream& err);

// A program's dialogue over its standard streams and screen; returns the
// program's exit status.
using Dialogue = std::function<int(std::istream& in, std::ostream& out, const Screen& screen)>;

// The whole of a program's main: sets up the standard streams, handles the
// command line, runs `dialogue` when there is nothing else to do, and ends
// as `finish` does (screen.h).
int runProgram(int argc, char** argv, const ProgramInfo& program, const Dialogue& dialogue);

// The project's version, set once in the build.
extern const char kVersion[];

}  // namespace console
