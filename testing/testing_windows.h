#pragma once

// Test helpers that need Windows. Tests that use them are built only there.

#include <windows.h>

#include <string>
#include <vector>

namespace support {

// A path as Windows takes it. The build passes the programs' paths as the
// build machine knows them: when cross-building on a POSIX system and running
// under Wine, an absolute POSIX path is reached through drive Z:.
std::wstring nativePath(const std::string& path);

// Starts `command` (the program, then its arguments) in `cwd` and returns
// at once, as a program starts another: it inherits no handle of this one,
// and a start Wine refuses is made again, as every start of the test
// support is. False, with the system's error set, when it did not start.
bool startAlone(const std::vector<std::string>& command, const std::string& cwd,
                PROCESS_INFORMATION* process);

// Whether the tests run under Wine rather than Windows: for a test of what
// Wine does not do as Windows does, which is then skipped, saying so.
bool underWine();

}  // namespace support
