/*
 * Converts between UTF-8 and UTF-16 with paired Windows API calls, the first measuring the result
 * and the second filling it.
 */
#include "windows/utf16.h"

#include <windows.h>

namespace utf16 {

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The explicit length carries NULs inside text across and adds no terminator to the count.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t* text) {
  // With -1 the size includes the NUL: "ab" gives 3, cut to 2 below.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(size) - 1);  // the terminating NUL
  return result;
}

}  // namespace utf16
