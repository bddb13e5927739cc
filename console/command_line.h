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
// as the usual tools do. With no arguments, returns nullopt: the program runs
// as it always has. Otherwise it touches no file and reads nothing, and
// returns the exit status:
//   --help, -h  the usage text, the options and the exit statuses on `out`;
//               0 (on Windows, /? as well)
//   --version   "<name> (consola-es) <version>" and the licence on `out`; 0
//   several of those: the first one wins, as in GNU tools
//   --          alone: nullopt, the program runs
//   anything else  one line on `err` naming it and pointing to --help; 2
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
