// The guides against the programs' own lists: every message the programs
// print on standard error explained in each guide's section of messages,
// every option of stockdb's menu shown as the menu shows it, no option the
// menu lacks named, and every refusal of an answer listed.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "console/input.h"
#include "messages/messages.h"
#include "stockdb/stock_menu.h"
#include "testing/testing.h"

namespace {

const char* const kGuides[] = {"LEEME.md", "windows/LEEME.txt", "man/stockdb.1"};

// The words of `text` with single blanks between them, so that a text
// wrapped over lines in a guide still reads as one.
std::string words(const std::string& text) {
  std::istringstream in(text);
  std::string word, joined;
  while (in >> word) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// A guide's words, and a manual page's "\-" read as the "-" it shows.
std::string guide(const std::string& name) {
  const std::string text = support::readFile(std::string(CONSOLA_SOURCE_DIR) + "/" + name);
  return words(std::regex_replace(text, std::regex(R"(\\-)"), "-"));
}

// The section of the guide `name` that explains the messages: from its
// heading (as the guide's words have it) to the next heading, `next`.
std::string messagesSection(const std::string& name, const std::string& heading,
                            const std::string& next) {
  const std::string text = guide(name);
  const std::size_t start = text.find(heading);
  EXPECT_NE(start, std::string::npos) << name << " has no heading \"" << heading << "\"";
  if (start == std::string::npos) return "";
  const std::size_t end = text.find(next, start + heading.size());
  return text.substr(start, end == std::string::npos ? end : end - start);
}

void expectEveryMessage(const std::string& section, messages::Systems system, const char* guide) {
  for (const messages::Message& message : messages::kAll) {
    if ((message.systems & system) == 0) continue;
    const std::string text = words(message.text);
    EXPECT_NE(section.find(text), std::string::npos)
        << guide << " does not explain \"" << text << "\"";
  }
}

TEST(Messages, TheLinuxGuideExplainsEveryOne) {
  expectEveryMessage(messagesSection("LEEME.md", "## Qué significa cada mensaje", " ## "),
                     messages::kPosix, "LEEME.md");
}

TEST(Messages, TheWindowsGuideExplainsEveryOne) {
  // Its headings are underlined: a line of dashes follows each one.
  expectEveryMessage(
      messagesSection("windows/LEEME.txt", "Qué significa cada mensaje ---", "Estado de salida"),
      messages::kWindows, "windows/LEEME.txt");
}

// The check itself finds a message a guide lacks, wrapped or not.
TEST(Messages, AWrappedMessageIsFoundAndAMissingOneIsNot) {
  const std::string section = words("«El fichero es\n  de solo lectura»: ...");
  EXPECT_NE(section.find(words(messages::kReadOnly)), std::string::npos);
  EXPECT_EQ(section.find(words(messages::kMountPoint)), std::string::npos);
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
