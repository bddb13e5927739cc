// The parts of the console layer that are the same on every platform.
#include "console/screen.h"

#include <iostream>
#include <streambuf>

#include "console/platform.h"

namespace console {

const char kPausePrompt[] = "Presione una tecla para continuar . . .";

namespace {

// Standard output with a large buffer, for output sent to a file or a pipe.
class StdoutBuffer : public std::streambuf {
 public:
  StdoutBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* p = pbase();
    while (p < pptr()) {
      const long n = platform::writeOutput(p, static_cast<std::size_t>(pptr() - p));
      if (n <= 0) return false;
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return true;
  }

  char buffer_[1 << 16];
};

}  // namespace

Screen terminalScreen(std::ostream& out) {
  Screen screen;
  screen.clear = [&out] {
    out.flush();
    // Only a user at a terminal, typing the answers, watches the screen:
    // with answers piped in, what was written stays for them to read.
    if (platform::inputIsTerminal()) platform::clearScreen(out);
  };
  screen.pause = [&out] {
    out.flush();
    if (!platform::inputIsTerminal()) return;
    platform::waitForKey(out, kPausePrompt);
    out << '\n' << std::flush;
  };
  screen.interactive = platform::inputIsTerminal();
  return screen;
}

void prepareStandardStreams() {
  platform::setUpConsole();
  // Unsynchronised streams buffer on their own: far faster for long listings
  // sent to a file or a pipe. On a terminal, stay with stdio's line buffering.
  if (platform::outputIsTerminal()) return;
  std::ios::sync_with_stdio(false);
  // Never destroyed: the standard streams flush it at exit, after every
  // static object of the program is gone.
  static StdoutBuffer* buffer = new StdoutBuffer;
  std::cout.rdbuf(buffer);
}

int finish(std::ostream& out, const char* program, int status) {
  if (out.flush()) return status;
  std::cerr << program << ": no se puede escribir en la salida estandar." << std::endl;
  return 1;
}

}  // namespace console
