#pragma once

#include <iosfwd>
#include <string>

#include "console/screen.h"

namespace stockinit {

// The program's name, as the user types it and as it signs the lines that
// say why a file failed.
inline constexpr char kProgram[] = "stockinit";
// The text of --help.
extern const char kUsage[];
// The exit statuses, as --help ends with them.
extern const char kExitStatus[];

// Creates the stock file at `path` afresh from the products the user types,
// then shows every record of it and then the products without stock at the
// head of the file. The old file is replaced only once the new one is
// complete on the disk. Returns the exit status: 0, or 1 when the file could
// not be created or written, or (for a script of answers) read back. Each
// message about a file that failed is followed by the system's reason on
// `err`.
int runInitializer(std::istream& in, std::ostream& out, std::ostream& err,
                   const console::Screen& screen, const std::string& path);

}  // namespace stockinit
