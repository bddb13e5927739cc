#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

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
//
// A refused answer is also handed to `refused`, when given, with the line of
// input it stood on (the first line is 1) and the answer as read: answers
// from a script that is wrong for its question are then told to whoever
// runs the script (see Screen::refusedAnswer).
class Input {
 public:
  using Refused = std::function<void(long line, const std::string& answer)>;

  Input(std::istream& in, std::ostream& out, Refused refused = nullptr)
      : in_(in), out_(out), refused_(std::move(refused)) {}

  // Writes `prompt` (may be empty) and reads a decimal 32-bit signed integer:
  // an optional sign followed by digits. Any other token is refused: the rest
  // of its line is dropped, kNotANumber is written as a line, the prompt is
  // written again and the read is repeated.
  std::optional<int> number(const std::string& prompt);

  // What a word may be, and the refusals of what it may not.
  struct WordRule {
    std::size_t maxBytes;
    std::string tooLong;  // the refusal of a longer word
    std::string withNul;  // the refusal of a word holding a NUL byte
  };
  // The rule for a word named `subject` ("El nombre") of at most `maxBytes`
  // bytes: "<subject> no puede tener mas de <maxBytes> bytes (...)" and
  // "<subject> no puede contener el caracter nulo.".
  static WordRule wordRule(const char* subject, std::size_t maxBytes);

  // Writes `prompt` and reads one word as `rule` allows, refusing any other
  // like a bad number, with the rule's message.
  std::optional<std::string> word(const std::string& prompt, const WordRule& rule);

  // Whether standard input has ended (or failed): no answer can come.
  bool ended() const;

  // Reads one raw character, whitespace included.
  std::optional<char> character();

  // Refuses the number just read, valid as a number but naming no option
  // of a menu: handed to `refused` as any refused answer is.
  void rejectLast();

  // Runs `hook` once, right before a read must wait for more input (none of
  // it is left in the stream's buffer), and before the prompt reaches a
  // terminal: what the program promised is then made durable before the
  // user is asked again, and answers a script already sent are taken first
  // with no wait between them. When `hook` returns false the read returns
  // nullopt, as at the end of input, though input goes on.
  void beforeWaiting(std::function<bool()> hook) { beforeWaiting_ = std::move(hook); }

  static const char kNotANumber[];
  static constexpr std::size_t kMaxToken = 1024;

 private:
  // Writes the prompt and reads one token; `*overLong` tells that it was
  // longer than kMaxToken and has been cut.
  std::optional<std::string> token(const std::string& prompt, bool* overLong);
  // Tells `refused` of the token just read, drops the rest of its line and
  // writes `message` as a line.
  void refuse(const std::string& message);

  // Runs the hook set by beforeWaiting() when the next read from `buffer`
  // would wait; false when the hook stops the read.
  bool settleBeforeWaiting(std::streambuf& buffer);

  std::istream& in_;
  std::ostream& out_;
  const Refused refused_;
  std::function<bool()> beforeWaiting_;
  long line_ = 1;          // the line of input the next character is on
  long tokenLine_ = 1;     // the line the last token stood on
  std::string token_;      // the last token read, as held
  bool tokenCut_ = false;  // whether it was longer than kMaxToken
};

// What an answer is refused for: the one list of refusals, which the tests
// of refused answers run and the guides' lists of them are checked
// against. Each names where it is met and makes an answer refused so.
enum class Asked { kNumber, kWord, kMenu };
struct Refusal {
  const char* words;  // as the guides name it
  Asked asked;        // the kind of question that refuses it
  // An answer refused so, where a word of at most `maxBytes` bytes is asked,
  // or a menu in which `unknownOption` chooses nothing.
  std::string (*example)(std::size_t maxBytes, int unknownOption);
};
extern const Refusal kRefusals[5];

// An answer as a message quotes it: control characters (a NUL byte, say)
// written as \xNN, and one longer than 64 bytes cut there with "…".
std::string quoteAnswer(const std::string& answer, bool cut = false);

// What the first bytes of an input tell of its text.
enum class InputStart {
  kPlain,      // no byte order mark: read as it is
  kUtf8Mark,   // the UTF-8 byte order mark (EF BB BF), to be skipped
  kUtf16,      // UTF-16: its byte order mark (FF FE or FE FF), or with none
               // its first two characters, a zero byte in each: not readable
  kUndecided,  // the beginning of either so far: more bytes are needed
};
// Tells what the first `size` bytes of an input are; with fewer than it
// takes to tell (three for the UTF-8 mark, four for UTF-16 with no mark),
// kUndecided, unless the input has `ended`.
InputStart inputStart(const char* data, std::size_t size, bool ended);
// The length of the UTF-8 byte order mark.
inline constexpr std::size_t kUtf8MarkSize = 3;

// Parses a whole token as a decimal 32-bit signed integer.
std::optional<int> parseInt(const std::string& token);

}  // namespace console
