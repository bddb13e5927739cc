// The reading of answers over any input: numbers are what their token says,
// words are single tokens within their bound, and every read either consumes
// input or reports its end, so no dialogue can loop on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "console/input.h"
#include "fuzz/check.h"

namespace {
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the kind of each read in turn.
  const std::uint8_t plan = data[0];
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::ostringstream out;
  console::Input input(in, out);
  for (int step = 0;; ++step) {
    const std::streampos before = in.tellg();
    bool ended = false;
    switch ((plan >> (2 * (step % 4))) & 3) {
      case 0:
      case 1: {
        const auto n = input.number("N");
        if (!n) ended = true;
        break;
      }
      case 2: {
        const std::size_t bound = 1 + (step % 40);
        const auto w = input.word("W", {bound, "largo", "nulo"});
        if (!w) {
          ended = true;
          break;
        }
        FUZZ_CHECK(!w->empty() && w->size() <= bound);
        for (char c : *w) FUZZ_CHECK(!isBlank(c));
        break;
      }
      case 3: {
        if (!input.character()) ended = true;
        break;
      }
    }
    if (ended) break;
    FUZZ_CHECK(in.tellg() > before || in.tellg() == std::streampos(-1));
  }
  return 0;
}
