#include "console/input.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <locale>
#include <ostream>

namespace console {

const char Input::kNotANumber[] = "Debes introducir un numero entero.";

const Refusal kRefusals[5] = {
    {"algo que no es un número", Asked::kNumber,
     [](std::size_t, int) { return std::string("siete"); }},
    {"un número fuera de límites", Asked::kNumber,
     [](std::size_t, int) { return std::to_string(std::numeric_limits<int>::max() + 1LL); }},
    {"una palabra demasiado larga", Asked::kWord,
     [](std::size_t maxBytes, int) { return std::string(maxBytes + 1, 'd'); }},
    {"una palabra con un carácter nulo", Asked::kWord,
     [](std::size_t, int) { return std::string("a\0b", 3); }},
    {"una opción que no está en el menú", Asked::kMenu,
     [](std::size_t, int unknownOption) { return std::to_string(unknownOption); }},
};

Input::WordRule Input::wordRule(const char* subject, std::size_t maxBytes) {
  return {maxBytes,
          std::string(subject) + " no puede tener mas de " + std::to_string(maxBytes) +
              " bytes (un caracter con tilde o especial ocupa dos o mas).",
          std::string(subject) + " no puede contener el caracter nulo."};
}

std::string quoteAnswer(const std::string& answer, bool cut) {
  constexpr std::size_t kShown = 64;
  std::string quoted;
  std::size_t end = answer.size();
  if (end > kShown) {
    // answer[end] is the first byte left out. While it is a continuation byte (10xxxxxx), its
    // character began earlier and the cut moves back: 63 letters and a two-byte "ñ" make 65 bytes,
    // so the cut goes from 64 to 63.
    end = kShown;
    // Never in the middle of a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) --end;
    cut = true;
  }
  for (std::size_t i = 0; i < end; ++i) {
    // Unsigned, since where char is signed the bytes of UTF-8 letters would be negative and pass
    // for control characters.
    const unsigned char c = static_cast<unsigned char>(answer[i]);
    if (c < 0x20 || c == 0x7F) {
      const char hex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted += hex[c >> 4];
      quoted += hex[c & 0xF];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  if (cut) quoted += "…";
  return quoted;
}

namespace {
// UTF-16 with no byte order mark, as some editors save a script, is told by
// its first kMarklessBytes: one byte of each pair zero and the other not,
// the zero on the same side each time (a script begins with a digit).
constexpr std::size_t kMarklessBytes = 4;
// Whether the first `size` bytes (up to kMarklessBytes of them) fit it.
bool marklessFits(const unsigned char* data, std::size_t size) {
  const std::size_t n = std::min(size, kMarklessBytes);
  for (const std::size_t zero : {std::size_t{1}, std::size_t{0}}) {  // little-, big-endian
    bool fits = n > 0;
    for (std::size_t i = 0; i < n && fits; ++i) fits = (i % 2 == zero) == (data[i] == 0);
    if (fits) return true;
  }
  return false;
}
}  // namespace

InputStart inputStart(const char* data, std::size_t size, bool ended) {
  static const unsigned char kUtf8Mark[kUtf8MarkSize] = {0xEF, 0xBB, 0xBF};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (size >= 2 &&
      ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    return InputStart::kUtf16;
  std::size_t same = 0;
  while (same < size && same < kUtf8MarkSize && bytes[same] == kUtf8Mark[same]) ++same;
  if (same == kUtf8MarkSize) return InputStart::kUtf8Mark;
  const bool markless = marklessFits(bytes, size);
  if (markless && size >= kMarklessBytes) return InputStart::kUtf16;
  if (ended) return InputStart::kPlain;
  // Nothing yet, the UTF-8 mark begun, one byte that may begin a UTF-16
  // mark, or what may begin UTF-16 with none.
  const bool begun =
      same == size || (size == 1 && (bytes[0] == 0xFF || bytes[0] == 0xFE)) || markless;
  return begun ? InputStart::kUndecided : InputStart::kPlain;
}

std::optional<int> parseInt(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i == token.size()) return std::nullopt;
  // The magnitude is checked by sign: 2147483648 is accepted after "-" and refused otherwise. It
  // is negated in 64 bits because it does not fit an int.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                      : std::numeric_limits<int>::max();
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit, so value stays far below the 64-bit limit however long the token is.
    if (value > limit) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

bool Input::settleBeforeWaiting(std::streambuf& buffer) {
  if (!beforeWaiting_ || buffer.in_avail() > 0) return true;
  const std::function<bool()> hook = std::move(beforeWaiting_);
  beforeWaiting_ = nullptr;
  return hook();
}

std::optional<std::string> Input::token(const std::string& prompt, bool* overLong) {
  // The prompt reaches the user when the input has to wait for the answer
  // (see prepareStandardStreams); output already lost means nobody sees it.
  if (!(out_ << prompt)) return std::nullopt;
  *overLong = false;
  if (!in_.good()) {
    in_.setstate(std::ios::failbit);
    return std::nullopt;
  }
  if (in_.tie() != nullptr) in_.tie()->flush();
  std::streambuf& buffer = *in_.rdbuf();
  const auto& ctype = std::use_facet<std::ctype<char>>(in_.getloc());
  // The blanks before the token, counting the lines they end.
  for (;;) {
    if (!settleBeforeWaiting(buffer)) return std::nullopt;
    const int c = buffer.sgetc();
    if (c == std::char_traits<char>::eof()) {
      in_.setstate(std::ios::eofbit | std::ios::failbit);
      return std::nullopt;
    }
    const char ch = std::char_traits<char>::to_char_type(c);
    if (!ctype.is(std::ctype_base::space, ch)) break;
    if (ch == '\n') ++line_;
    buffer.sbumpc();
  }
  tokenLine_ = line_;
  std::string text;
  for (;;) {
    if (!settleBeforeWaiting(buffer)) return std::nullopt;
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
  token_ = text;
  tokenCut_ = *overLong;
  return text;
}

bool Input::ended() const { return !in_.good(); }

void Input::rejectLast() {
  if (refused_) refused_(tokenLine_, quoteAnswer(token_, tokenCut_));
}

void Input::refuse(const std::string& message) {
  rejectLast();
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  if (!in_.eof()) ++line_;  // stopped after the line's end
  out_ << message << '\n';
}

std::optional<int> Input::number(const std::string& prompt) {
  for (;;) {
    bool overLong;
    std::optional<std::string> text = token(prompt, &overLong);
    if (!text) return std::nullopt;
    // A cut token is not parsed, as its beginning could pass for a number: 1024 zeros and a 5
    // would read as 0.
    if (std::optional<int> value = overLong ? std::nullopt : parseInt(*text)) return value;
    refuse(kNotANumber);
  }
}

std::optional<std::string> Input::word(const std::string& prompt, const WordRule& rule) {
  for (;;) {
    bool overLong;
    std::optional<std::string> text = token(prompt, &overLong);
    if (!text) return std::nullopt;
    // overLong is tested apart from the size: with maxBytes at kMaxToken or more, the cut text
    // alone would pass.
    if (overLong || text->size() > rule.maxBytes) {
      refuse(rule.tooLong);
    } else if (text->find('\0') != std::string::npos) {
      // A NUL byte (only a script can send one) would cut the word short
      // where it is stored: the word is refused whole rather than kept in
      // part.
      refuse(rule.withNul);
    } else {
      return text;
    }
  }
}

std::optional<char> Input::character() {
  if (!out_) return std::nullopt;
  char c;
  if (!in_.get(c)) return std::nullopt;
  if (c == '\n') ++line_;
  return c;
}

}  // namespace console
