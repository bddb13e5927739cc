#include "testing/save_promises.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "testing/testing.h"

namespace promises {
namespace {

// A guide's text as a reader sees it: no Markdown marks, one blank
// between words whatever the line breaks.
std::string asRead(const std::string& text) {
  std::string read;
  for (const char c : text) {
    if (c == '`' || c == '*') continue;
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!read.empty() && read.back() != ' ') read += ' ';
    } else {
      read += c;
    }
  }
  return read;
}

// Each promise names where a guide makes it, "FILE, section", and its words
// there: they must stand in that file as they are, "..." standing for the
// words left out of the quotation.
TEST(SavePromises, EachQuotesItsGuide) {
  for (const Promise& promise : savePromises()) {
    const std::string where = promise.where;
    const std::string file = where.substr(0, where.find(','));
    const std::string guide = asRead(support::readFile(std::string(SOURCE_DIR) + "/" + file));
    ASSERT_FALSE(guide.empty()) << file;
    const std::string sentence = promise.sentence;
    std::size_t from = 0, at = 0;
    for (std::size_t cut; from <= sentence.size(); from = cut + 3) {
      cut = sentence.find("...", from);
      if (cut == std::string::npos) cut = sentence.size();
      std::string piece = asRead(sentence.substr(from, cut - from));
      if (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
      if (!piece.empty() && piece.back() == ' ') piece.pop_back();
      if (piece.empty()) continue;
      at = guide.find(piece, at);
      EXPECT_NE(at, std::string::npos) << file << " does not say «" << piece << "»";
      if (at == std::string::npos) break;
      at += piece.size();
    }
  }
}

}  // namespace
}  // namespace promises
