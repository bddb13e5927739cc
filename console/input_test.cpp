#include "console/input.h"

#include <gtest/gtest.h>

#include <sstream>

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
  EXPECT_EQ(input.word("W? ", 10, "long"), std::string("rest"));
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
  EXPECT_EQ(input.word("W? ", 10, "Demasiado largo."), std::string("abcdefghij"));
  EXPECT_EQ(out.str(), "W? Demasiado largo.\nW? ");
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
