#pragma once

// What is typed at a Windows console, read as UTF-16 (ReadConsoleW), turned
// into the UTF-8 bytes the programs read everywhere else. Plain C++ with no
// Windows call, so that it is tested on every platform.

#include <cstddef>
#include <string>

namespace console {

// Takes UTF-16 code units in pieces, as successive console reads give them,
// and hands out UTF-8, as the C runtime's text mode would hand out bytes:
//   - a surrogate pair split between two reads is joined (the first half is
//     held until the second comes); a lone half shows as U+FFFD;
//   - CR LF becomes LF (a CR at the end of a piece waits for what follows);
//   - Ctrl-Z (U+001A) ends the input: what came before it is handed out,
//     nothing after it.
class TypedText {
 public:
  // The UTF-8 for `count` more units; empty once the input has ended.
  std::string take(const char16_t* units, std::size_t count);
  // What is still held when the input ends (a lone half of a pair, a CR).
  std::string finish();
  // Whether a Ctrl-Z has ended the input.
  bool ended() const { return ended_; }

 private:
  void append(char32_t code, std::string* out);

  char16_t highHalf_ = 0;  // the first half of a pair, waiting for its second
  bool carriageReturn_ = false;
  bool ended_ = false;
};

}  // namespace console
