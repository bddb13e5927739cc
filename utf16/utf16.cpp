/*
 * Converts text between UTF-8 and UTF-16 through the Windows API, measuring the result first and
 * then filling a string of that size; system error texts arrive as UTF-16 and leave through the
 * same narrowing.
 */
#include "utf16/utf16.h"

#include <windows.h>

namespace utf16 {

std::wstring widen(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text returns before it.
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(size) - 1);  // the terminating NUL
  return result;
}

std::string systemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast here and the
  // LocalFree below. No arguments are passed, so inserts such as %1 must stay unexpanded.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // The system ends its texts with a line end, which the caller's line has.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
    words.pop_back();
  // Reached when the system has no text for the code, or only blanks and line ends.
  if (words.empty()) return "error " + std::to_string(code) + " del sistema";
  return narrow(words.c_str());
}

}  // namespace utf16
