#include "console/input.h"

#include <cstdint>
#include <istream>
#include <limits>
#include <locale>
#include <ostream>

namespace console {

const char Input::kNotANumber[] = "Debes introducir un numero entero.";
const char Input::kOutOfRange[] = "Numero erroneo debe estar comprendido en 1 y 6";

std::string tooLongMessage(const char* subject, std::size_t maxBytes) {
  return std::string(subject) + " no puede tener mas de " + std::to_string(maxBytes) +
         " bytes (una letra con tilde ocupa dos).";
}

std::optional<int> parseInt(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i == token.size()) return std::nullopt;
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                      : std::numeric_limits<int>::max();
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

std::optional<std::string> Input::token(const std::string& prompt, bool* overLong) {
  // The prompt reaches the user when the input has to wait for the answer
  // (see prepareStandardStreams); output already lost means nobody sees it.
  if (!(out_ << prompt)) return std::nullopt;
  *overLong = false;
  const std::istream::sentry skipBlanks(in_);
  if (!skipBlanks) return std::nullopt;
  std::string text;
  std::streambuf& buffer = *in_.rdbuf();
  const auto& ctype = std::use_facet<std::ctype<char>>(in_.getloc());
  for (;;) {
    const int c = buffer.sgetc();
    if (c == std::char_traits<char>::eof()) {
      in_.setstate(std::ios::eofbit);
      break;
    }
    const char ch = std::char_traits<char>::to_char_type(c);
    if (ctype.is(std::ctype_base::space, ch)) break;
    buffer.sbumpc();
    if (text.size() < kMaxToken)
      text.push_back(ch);
    else
      *overLong = true;
  }
  return text;
}

void Input::refuse(const std::string& message) {
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  out_ << message << '\n';
}

std::optional<int> Input::number(const std::string& prompt) {
  for (;;) {
    bool overLong;
    std::optional<std::string> text = token(prompt, &overLong);
    if (!text) return std::nullopt;
    if (std::optional<int> value = overLong ? std::nullopt : parseInt(*text)) return value;
    refuse(kNotANumber);
  }
}

std::optional<std::string> Input::word(const std::string& prompt, std::size_t maxLength,
                                       const std::string& tooLong) {
  for (;;) {
    bool overLong;
    std::optional<std::string> text = token(prompt, &overLong);
    if (!text) return std::nullopt;
    // A NUL byte (only a script can send one) would cut the word short
    // where it is stored: the word is refused whole rather than kept in part.
    if (!overLong && text->size() <= maxLength && text->find('\0') == std::string::npos)
      return text;
    refuse(tooLong);
  }
}

std::optional<char> Input::character() {
  if (!out_) return std::nullopt;
  char c;
  if (!in_.get(c)) return std::nullopt;
  return c;
}

}  // namespace console
