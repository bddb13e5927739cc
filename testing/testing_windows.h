#pragma once

// Test helpers that need Windows. Tests that use them are built only there.

#include <string>

namespace support {

// A path as Windows takes it. The build passes the programs' paths as the
// build machine knows them: when cross-building on a POSIX system and running
// under Wine, an absolute POSIX path is reached through drive Z:.
std::wstring nativePath(const std::string& path);

}  // namespace support
