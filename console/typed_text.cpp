/*
 * Turns UTF-16 into UTF-8 one unit at a time. take joins surrogates into code points, append
 * decides whether a held CR is written, and encode writes the bytes. A waiting half and a CR
 * outlive the call, so the results of successive take calls belong together in order, with finish
 * called after the last.
 */
#include "console/typed_text.h"

namespace console {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
constexpr char16_t kEndOfInput = 0x1A;  // Ctrl-Z

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void encode(char32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}
}  // namespace

void TypedText::append(char32_t code, std::string* out) {
  // A CR held back shows unless an LF follows it.
  if (carriageReturn_ && code != U'\n') *out += '\r';
  // A second CR writes the first and is held in its turn: CR CR LF comes out as CR LF.
  carriageReturn_ = code == U'\r';
  if (!carriageReturn_) encode(code, out);
}

std::string TypedText::take(const char16_t* units, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && !ended_; ++i) {
    const char16_t unit = units[i];
    if (highHalf_ != 0) {
      const char16_t high = highHalf_;
      highHalf_ = 0;
      if (isLow(unit)) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00), &out);
        continue;
      }
      // Only the half is replaced; the current unit goes on below and is judged by itself.
      append(kReplacement, &out);
    }
    if (unit == kEndOfInput) {
      ended_ = true;
      carriageReturn_ = false;  // a line ended by Ctrl-Z keeps no CR
    } else if (isHigh(unit)) {
      highHalf_ = unit;
    } else {
      append(isLow(unit) ? kReplacement : unit, &out);
    }
  }
  return out;
}

std::string TypedText::finish() {
  std::string out;
  if (highHalf_ != 0) {
    highHalf_ = 0;
    // A CR typed before the half may still be held; append writes it first, which keeps the order.
    append(kReplacement, &out);
  }
  if (carriageReturn_) out += '\r';
  carriageReturn_ = false;
  return out;
}

}  // namespace console
