// The guides against the programs' own tables: every option of stockdb's
// menu is in each guide, as the menu shows it, and no guide names an
// option the menu lacks.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/input.h"
#include "stockdb/stock_menu.h"
#include "testing/testing.h"

namespace {

const char* const kGuides[] = {"LEEME.md", "windows/LEEME.txt", "man/stockdb.1"};

// A guide's text with one blank between words, and a manual page's "\-"
// read as the "-" it shows.
std::string guide(const std::string& name) {
  std::string text = support::readFile(std::string(CONSOLA_SOURCE_DIR) + "/" + name);
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

TEST(Guides, EachShowsEveryMenuLine) {
  for (const char* name : kGuides) {
    const std::string text = guide(name);
    ASSERT_FALSE(text.empty()) << name;
    for (const stockdb::MenuOption& option : stockdb::menuOptions())
      EXPECT_NE(text.find(option.line), std::string::npos) << name << " lacks " << option.line;
  }
}

// "la opción 7", "las opciones 2 a 5", "las opciones 1, 2 y 4": every number
// named is an option of the menu (the other programs' menus are as long).
TEST(Guides, NoneNamesAnOptionTheMenuLacks) {
  const int last = stockdb::unknownOption() - 1;
  const std::regex named(R"(opci(?:ó|o)n(?:es)? ((?:\d+(?:, | y | a | o )?)+))");
  const std::regex number(R"(\d+)");
  for (const char* name : kGuides) {
    const std::string text = guide(name);
    for (std::sregex_iterator at(text.begin(), text.end(), named), end; at != end; ++at) {
      const std::string numbers = (*at)[1];
      for (std::sregex_iterator n(numbers.begin(), numbers.end(), number); n != end; ++n)
        EXPECT_LE(std::stoi(n->str()), last) << name << ": «" << at->str() << "»";
    }
  }
}

// The manual page's example of a refused menu answer chooses nothing.
TEST(Guides, TheRefusedMenuAnswerShownIsNoOption) {
  const std::string text = guide("man/stockdb.1");
  const std::regex refused(R"(respuesta rechazada: «(\d+)»)");
  int examples = 0;
  for (std::sregex_iterator at(text.begin(), text.end(), refused), end; at != end; ++at) {
    ++examples;
    const int shown = std::stoi((*at)[1]);
    for (const stockdb::MenuOption& option : stockdb::menuOptions())
      EXPECT_NE(shown, option.number) << "«" << shown << "» is option " << option.line;
  }
  EXPECT_GT(examples, 0) << "the page shows no refused answer";
}

// Each guide's list of what a script's answer is refused for names every
// refusal of the programs' list.
TEST(Guides, EachListsEveryRefusal) {
  const std::string start = "Cuando una respuesta no vale (";
  for (const char* name : {"LEEME.md", "windows/LEEME.txt"}) {
    const std::string text = guide(name);
    const std::size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos) << name << " has no list of refusals";
    const std::string list = text.substr(at, text.find(')', at) - at);
    for (const console::Refusal& refusal : console::kRefusals)
      EXPECT_NE(list.find(refusal.words), std::string::npos)
          << name << "'s list lacks «" << refusal.words << "»: " << list;
  }
}

}  // namespace
