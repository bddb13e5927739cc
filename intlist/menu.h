#pragma once

#include <iosfwd>

#include "console/screen.h"

namespace intlist {

// The text of --help.
extern const char kUsage[];
// The exit statuses, as --help ends with them.
extern const char kExitStatus[];

// The integer list dialogue, from the first menu until the user picks
// "6. FIN" or input ends. Returns the exit status.
int runIntList(std::istream& in, std::ostream& out, const console::Screen& screen);

}  // namespace intlist
