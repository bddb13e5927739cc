#pragma once

#include <iosfwd>
#include <optional>

namespace console {

// What a program tells about itself on its command line.
struct ProgramInfo {
  const char* name;   // as the user types it
  const char* usage;  // the text of --help, before the options every program has
};

// Handles a program's command line, as the usual tools do. With no
// arguments, returns nullopt: the program runs as it always has. Otherwise it
// touches no file and reads nothing, and returns the exit status:
//   --help, -h  the usage text and the options on `out`; 0
//   --version   the program's name and the project's version on `out`; 0
//   anything else  one line on `err` naming it and pointing to --help; 2
std::optional<int> handleArguments(int argc, const char* const* argv, const ProgramInfo& program,
                                   std::ostream& out, std::ostream& err);

// The project's version, set once in the build.
extern const char kVersion[];

}  // namespace console
