#include "messages/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The words of `text` with single spaces between them, so that a message
// wrapped over lines in a guide still reads as one.
std::string words(const std::string& text) {
  std::istringstream in(text);
  std::string word, joined;
  while (in >> word) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// The section of the guide at `path` that explains the messages: from the
// line `heading` to the next line that starts as a heading does (`next`).
std::string messagesSection(const std::string& path, const std::string& heading,
                            const std::string& next) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::string line, section;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == heading) {
      inside = true;
      continue;
    }
    if (inside && line.rfind(next, 0) == 0) break;
    if (inside) section += line + '\n';
  }
  EXPECT_TRUE(inside) << path << " has no line \"" << heading << "\"";
  return words(section);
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
  const std::string section = messagesSection(std::string(CONSOLA_SOURCE_DIR) + "/LEEME.md",
                                              "## Qué significa cada mensaje", "## ");
  expectEveryMessage(section, messages::kPosix, "LEEME.md");
}

TEST(Messages, TheWindowsGuideExplainsEveryOne) {
  // Its headings are underlined: a line of dashes follows each one.
  std::string section = messagesSection(std::string(CONSOLA_SOURCE_DIR) + "/windows/LEEME.txt",
                                        "Qué significa cada mensaje", "Estado de salida");
  expectEveryMessage(section, messages::kWindows, "windows/LEEME.txt");
}

// The check itself finds a message a guide lacks, wrapped or not.
TEST(Messages, AWrappedMessageIsFoundAndAMissingOneIsNot) {
  const std::string section = words("«El fichero es\n  de solo lectura»: ...");
  EXPECT_NE(section.find(words(messages::kReadOnly)), std::string::npos);
  EXPECT_EQ(section.find(words(messages::kMountPoint)), std::string::npos);
}

}  // namespace
