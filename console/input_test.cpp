#include "console/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace console {
namespace {

TEST(ParseInt, AcceptsSignedDecimalWithinRange) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"0", 0},
               {"7", 7},
               {"-5", -5},
               {"+12", 12},
               {"007", 7},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(parseInt(c.text).has_value());
    EXPECT_EQ(*parseInt(c.text), c.value);
  }
}

TEST(ParseInt, RefusesAnythingElse) {
  for (const char* text : {"", "-", "+", "abc", "12abc", "1.5", "--1", "+-1", "2147483648",
                           "-2147483649", "99999999999", "0x10"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseInt(text).has_value());
  }
}

TEST(InputNumber, RefusedTokenDropsRestOfLineAndAsksAgain) {
  std::istringstream in("abc def 9\n12abc\n42 rest\n");
  std::ostringstream out;
  Input input(in, out);
  EXPECT_EQ(input.number("N? "), 42);
  EXPECT_EQ(out.str(),
            "N? Debes introducir un numero entero.\n"
            "N? Debes introducir un numero entero.\n"
            "N? ");
  // What followed the accepted number on its line stays for the next read.
  EXPECT_EQ(input.word("W? ", {10, "long", "nul"}), std::string("rest"));
}

// Each refused answer is handed on with the line it stood on, lines counted
// through blanks, dropped rests of lines and raw characters alike.
TEST(Input, RefusedAnswersAreToldWithTheirLine) {
  const char kScript[] = "x 1\n\n  7\n\n9 yyy\nabc\nz\0\nok\n12\n";
  std::istringstream in(std::string(kScript, sizeof kScript - 1));
  std::ostringstream out;
  std::vector<std::string> told;
  Input input(in, out, [&told](long line, const std::string& answer) {
    told.push_back(std::to_string(line) + " " + answer);
  });
  EXPECT_EQ(input.number(""), 7);
  input.rejectLast();  // 7 names no option of some menu
  EXPECT_EQ(input.character(), '\n');
  EXPECT_EQ(input.number(""), 9);
  EXPECT_EQ(input.word("", Input::wordRule("La palabra", 2)), std::string("ok"));
  EXPECT_EQ(input.number(""), 12);
  EXPECT_EQ(told, (std::vector<std::string>{"1 x", "3 7", "5 yyy", "6 abc", "7 z\\x00"}));
  const std::string tooLong =
      "La palabra no puede tener mas de 2 bytes (un caracter con tilde o especial ocupa dos o "
      "mas).\n";
  EXPECT_EQ(out.str(), "Debes introducir un numero entero.\n" + tooLong + tooLong +
                           "La palabra no puede contener el caracter nulo.\n");
}

TEST(QuoteAnswer, ControlCharactersAndLongAnswers) {
  EXPECT_EQ(quoteAnswer("ñu€"), "ñu€");
  EXPECT_EQ(quoteAnswer(std::string("a\0\t\x7f", 4)), "a\\x00\\x09\\x7F");
  EXPECT_EQ(quoteAnswer("abc", true), "abc…");
  // Cut at 64 bytes, never inside a character: 63 bytes and the "ñ" whole
  // would be 65.
  EXPECT_EQ(quoteAnswer(std::string(63, 'a') + "ñ"), std::string(63, 'a') + "…");
  EXPECT_EQ(quoteAnswer(std::string(64, 'a')), std::string(64, 'a'));
}

TEST(InputStart, TellsTheByteOrderMarksAndUtf16WithNone) {
  const struct {
    std::string bytes;
    bool ended;
    InputStart start;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "5\n",
       false, InputStart::kUtf8Mark},
      {"\xEF\xBB\xBF", false, InputStart::kUtf8Mark},
      {"\xEF\xBB", false, InputStart::kUndecided},
      {"\xEF\xBB", true, InputStart::kPlain},
      {"\xEF"
       "5",
       false, InputStart::kPlain},
      {"\xFF\xFE"
       "5",
       false, InputStart::kUtf16},
      {"\xFE\xFF", true, InputStart::kUtf16},
      {"\xFF", false, InputStart::kUndecided},
      {"\xFF"
       "5",
       false, InputStart::kPlain},
      {"", false, InputStart::kUndecided},
      {"", true, InputStart::kPlain},
      {"5\n", false, InputStart::kPlain},
      // UTF-16 with no mark, as some editors save it: "6\n", either way.
      {std::string("6\0\n\0", 4), false, InputStart::kUtf16},
      {std::string("\0"
                   "6\0\n",
                   4),
       true, InputStart::kUtf16},
      {std::string("6\0\n", 3), false, InputStart::kUndecided},
      {std::string("6\0", 2), true, InputStart::kPlain},
      {"5", false, InputStart::kUndecided},
      {std::string("6\0"
                   "78",
                   4),
       false, InputStart::kPlain},
      {std::string("66\0\0", 4), false, InputStart::kPlain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.ended ? " ended" : ""));
    EXPECT_EQ(inputStart(c.bytes.data(), c.bytes.size(), c.ended), c.start);
  }
}

TEST(InputNumber, EndOfInputGivesNothing) {
  for (const char* text : {"", "   \n", "abc"}) {
    std::istringstream in(text);
    std::ostringstream out;
    Input input(in, out);
    EXPECT_FALSE(input.number("N? ").has_value()) << text;
  }
}

TEST(InputWord, LongWordIsRefusedNeverCut) {
  std::istringstream in("abcdefghijk more words\nabcdefghij\n");
  std::ostringstream out;
  Input input(in, out);
  EXPECT_EQ(input.word("W? ", {10, "Demasiado largo.", "Nulo."}), std::string("abcdefghij"));
  EXPECT_EQ(out.str(), "W? Demasiado largo.\nW? ");
}

// Stored as a C string, a word with a NUL byte would be cut short at it.
TEST(InputWord, WordWithANulByteIsRefusedWhole) {
  std::istringstream in(std::string("ab\0cd\nabcd\n", 12));
  std::ostringstream out;
  Input input(in, out);
  EXPECT_EQ(input.word("W? ", {10, "Largo.", "Mal."}), std::string("abcd"));
  EXPECT_EQ(out.str(), "W? Mal.\nW? ");
}

// An endless-looking answer: `size` bytes of one character, then the rest,
// made up as they are read so that the test itself holds none of them.
class LongAnswer : public std::streambuf {
 public:
  LongAnswer(std::size_t size, char fill, std::string rest) : left_(size), rest_(std::move(rest)) {
    block_.assign(4096, fill);
  }

 protected:
  int_type underflow() override {
    if (left_ > 0) {
      const std::size_t n = std::min(left_, block_.size());
      left_ -= n;
      setg(block_.data(), block_.data(), block_.data() + n);
    } else if (!restGiven_) {
      restGiven_ = true;
      setg(rest_.data(), rest_.data(), rest_.data() + rest_.size());
    }
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

 private:
  std::size_t left_;
  std::string block_;
  std::string rest_;
  bool restGiven_ = false;
};

// A token longer than the bound is refused with the usual message and never
// held whole: memory stays flat however long the answer.
TEST(Input, OverLongTokensAreRefusedWithoutBeingHeld) {
  const std::size_t kHuge = std::size_t{256} << 20;  // 256 MiB in one token
  const long before = support::peakMemoryKiB();
  {
    LongAnswer answer(kHuge, '7', "\n42\n");
    std::istream in(&answer);
    std::ostringstream out;
    Input input(in, out);
    EXPECT_EQ(input.number("N? "), 42);
    EXPECT_EQ(out.str(), "N? Debes introducir un numero entero.\nN? ");
  }
  {
    LongAnswer answer(kHuge, 'w', " x\nbien\n");
    std::istream in(&answer);
    std::ostringstream out;
    Input input(in, out);
    EXPECT_EQ(input.word("W? ", {29, "Demasiado largo.", "Nulo."}), std::string("bien"));
    EXPECT_EQ(out.str(), "W? Demasiado largo.\nW? ");
  }
  EXPECT_LT(support::peakMemoryKiB() - before, 64 * 1024);  // far less than the token
}

TEST(Input, TokensAtTheBoundAreRead) {
  const std::string digits = std::string(Input::kMaxToken - 1, '0') + "5";
  const std::string word(Input::kMaxToken, 'w');
  std::istringstream in(digits + "\n" + word + "\n" + word + "w\n");
  std::ostringstream out;
  Input input(in, out);
  EXPECT_EQ(input.number(""), 5);  // leading zeros, exactly the bound
  EXPECT_EQ(input.word("", {Input::kMaxToken, "largo", "nulo"}), word);
  EXPECT_FALSE(input.word("", {Input::kMaxToken, "largo", "nulo"}).has_value());
  EXPECT_EQ(out.str(), "largo\n");
}

// Output that cannot be written: nobody sees the question, so nothing is
// read for it.
TEST(Input, LostOutputEndsTheReading) {
  std::istringstream in("5\nAna\n");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  Input input(in, out);
  EXPECT_FALSE(input.number("N? ").has_value());
  EXPECT_FALSE(input.word("W? ", {10, "largo", "nulo"}).has_value());
  EXPECT_FALSE(input.character().has_value());
  EXPECT_EQ(in.tellg(), 0);  // nothing consumed
}

TEST(InputCharacter, ReadsWhitespaceAndEnds) {
  std::istringstream in("6\n");
  std::ostringstream out;
  Input input(in, out);
  EXPECT_EQ(input.number(""), 6);
  EXPECT_EQ(input.character(), '\n');
  EXPECT_FALSE(input.character().has_value());
}

}  // namespace
}  // namespace console
