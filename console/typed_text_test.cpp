/*
 * Feeds TypedText the same way a console reader would, piece by piece, and compares the joined
 * output and the end flag with a table. The cases cut the text at the awkward places, between the
 * halves of a pair and between CR and LF, where state must survive from one take to the next.
 */
#include "console/typed_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// Each case: the pieces the console's reads give, and the UTF-8 handed out.
TEST(TypedText, TurnsConsoleReadsIntoUtf8) {
  // Some literals are split after an escape because a following hex digit would join it: "\xB1"
  // "and" must not become "\xB1a" and "nd".
  const struct {
    const char* name;
    std::vector<std::u16string> reads;
    std::string text;
    bool ended;
  } cases[] = {
      {"ASCII, CR LF as LF", {u"5 tornillo 3\r\n"}, "5 tornillo 3\n", false},
      {"ñ and ü",
       {u"ñandú pingüino\r\n"},
       "\xC3\xB1"
       "and\xC3\xBA ping\xC3\xBCino\n",
       false},
      {"€", {u"7€\r\n"}, "7\xE2\x82\xAC\n", false},
      {"a surrogate pair", {u"\U0001F600\r\n"}, "\xF0\x9F\x98\x80\n", false},
      {"a pair split across two reads",
       {std::u16string(1, u'\xD83D'), std::u16string(1, u'\xDE00') + u"\r\n"},
       "\xF0\x9F\x98\x80\n",
       false},
      {"CR and LF in two reads", {u"1\r", u"\n2\r\n"}, "1\n2\n", false},
      {"a lone CR stays", {u"a\rb\r\n"}, "a\rb\n", false},
      {"a lone half of a pair",
       {std::u16string(1, u'\xDE00') + u"x\r\n"},
       "\xEF\xBF\xBDx\n",
       false},
      {"Ctrl-Z then Enter ends the input", {u"6\r\n", u"\x1A\r\n", u"7\r\n"}, "6\n", true},
      {"Ctrl-Z after text",
       {u"ab\x1A"
        u"cd"},
       "ab",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypedText typed;
    std::string text;
    for (const std::u16string& read : c.reads) text += typed.take(read.data(), read.size());
    // Called after a Ctrl-Z too, where it must add nothing.
    text += typed.finish();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(typed.ended(), c.ended);
  }
}

}  // namespace
}  // namespace console
