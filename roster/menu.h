#pragma once

#include <iosfwd>

#include "console/screen.h"

namespace roster {

// The text of --help.
extern const char kUsage[];
// The exit statuses, as --help ends with them.
extern const char kExitStatus[];

// The roster dialogue: the numbered menu over one list of students, from the
// first menu until the user picks "6. FIN" or input ends. Returns the exit
// status.
int runRoster(std::istream& in, std::ostream& out, const console::Screen& screen);

}  // namespace roster
