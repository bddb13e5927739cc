#pragma once

// Text as the programs keep it (UTF-8) and as the Windows API takes it
// (UTF-16). Windows only.

#include <string>

namespace utf16 {

// UTF-8 to UTF-16; bytes that are not UTF-8 become the replacement
// character.
std::wstring widen(const std::string& text);

// A NUL-terminated UTF-16 text to UTF-8.
std::string narrow(const wchar_t* text);

// The system's own text for the error `code` (as GetLastError() gives it),
// in the user's language, in UTF-8, with no line end.
std::string systemMessage(unsigned long code);

}  // namespace utf16
