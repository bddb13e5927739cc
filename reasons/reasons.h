#pragma once

// The words for a system's error, for the stock files and the console
// alike: neither depends on the other for them.

#include <string>

namespace reasons {

// A description of the system's error `code` (errno on POSIX, GetLastError()
// on Windows), in UTF-8, with no line end, starting with a capital letter:
// the programs' own Spanish for the reasons a user meets with files and the
// standard streams, whatever the locale; any other in the system's words,
// in the user's language where the system has it.
std::string describe(unsigned long code);

}  // namespace reasons
