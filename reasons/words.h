#pragma once

// The words of the failures users meet with files and the standard
// streams: those both systems have, so that one failure reads the same on
// Linux and on Windows, and the few one system alone has; and the table
// each system keeps of its codes' words (reasons_posix.cpp,
// reasons_windows.cpp). The words are listed once, in words.def, which
// messages/messages.h reads too: the guides explain each of them.

#include <cstddef>

namespace reasons {

// A system's error code and its words.
struct Reason {
  unsigned long code;
  const char* text;
};

// The words `table` gives `code`, or null when it has none.
template <std::size_t N>
const char* wordsFor(const Reason (&table)[N], unsigned long code) {
  for (const Reason& reason : table)
    if (reason.code == code) return reason.text;
  return nullptr;
}

namespace words {

#define REASON_WORDS(constant, text, systems) inline constexpr char constant[] = text;
#include "reasons/words.def"
#undef REASON_WORDS

}  // namespace words
}  // namespace reasons
