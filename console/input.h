#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

namespace console {

// Reads the user's answers: numbers and single words, each a
// whitespace-delimited token; whatever else is on the line stays for the next
// read. A prompt is written before every read; the standard streams flush it
// when the program has to wait for the answer (prepareStandardStreams).
//
// Every read returns nullopt when standard input has ended, or when the
// output has been lost (nobody can see the question): the caller then
// abandons what it was doing.
//
// Tokens are read with a bound: one longer than kMaxToken bytes is refused
// like any other bad answer, and only its first kMaxToken bytes are ever
// held, so memory stays flat whatever the input.
class Input {
 public:
  Input(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  // Writes `prompt` (may be empty) and reads a decimal 32-bit signed integer:
  // an optional sign followed by digits. Any other token is refused: the rest
  // of its line is dropped, kNotANumber is written as a line, the prompt is
  // written again and the read is repeated.
  std::optional<int> number(const std::string& prompt);

  // Writes `prompt` and reads one word of at most `maxLength` bytes. A longer
  // word, or one holding a NUL byte, is refused like a bad number, with
  // `tooLong` as the message.
  std::optional<std::string> word(const std::string& prompt, std::size_t maxLength,
                                  const std::string& tooLong);

  // Reads one raw character, whitespace included.
  std::optional<char> character();

  static const char kNotANumber[];
  // A menu choice that names no option of the menu.
  static const char kOutOfRange[];
  static constexpr std::size_t kMaxToken = 1024;

 private:
  // Writes the prompt and reads one token; `*overLong` tells that it was
  // longer than kMaxToken and has been cut.
  std::optional<std::string> token(const std::string& prompt, bool* overLong);
  void refuse(const std::string& message);

  std::istream& in_;
  std::ostream& out_;
};

// The refusal of a word longer than `maxBytes`: "<subject> no puede tener
// mas de <maxBytes> bytes (...)", the limit taken from the constant that
// holds it.
std::string tooLongMessage(const char* subject, std::size_t maxBytes);

// Parses a whole token as a decimal 32-bit signed integer.
std::optional<int> parseInt(const std::string& token);

}  // namespace console
