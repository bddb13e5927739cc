#pragma once

// Every fixed text the programs write on standard error, and the failure
// messages of the stock dialogue, in one list (messages.def): the programs
// print them from here, and the guides explain each one (tests/guides_test.cpp checks that the
// Linux guide and the Windows guide have every one their system prints).
// A text with a name, a number or an answer in it is kept as the part that
// never changes; the code puts the rest around it.

#include "reasons/words.h"

namespace messages {

#define MESSAGE(constant, text, systems) inline constexpr char constant[] = text;
#include "messages/messages.def"
#undef MESSAGE

// The systems that print a text.
enum Systems { kPosix = 1, kWindows = 2, kBoth = kPosix | kWindows };

struct Message {
  const char* text;
  Systems systems;
};

// The list the guides are checked against: every text above, and the
// system's reasons users meet with files and the standard streams
// (reasons/words.def).
inline constexpr Message kAll[] = {
#define MESSAGE(constant, text, systems) {constant, k##systems},
#include "messages/messages.def"
#undef MESSAGE
#define REASON_WORDS(constant, text, systems) {reasons::words::constant, k##systems},
#include "reasons/words.def"
#undef REASON_WORDS
};

}  // namespace messages
