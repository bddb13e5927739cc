// The parts of the console layer that are the same on every platform.
#include "console/screen.h"

#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

#include "console/input.h"
#include "console/platform.h"
#include "messages/messages.h"
#include "reasons/reasons.h"

namespace console {

const char kPausePrompt[] = "Presione una tecla para continuar . . .";

namespace {

// A buffer in front of standard output or standard error: the text goes out
// in large blocks, when the buffer is full or flushed.
class OutputBuffer : public std::streambuf {
 public:
  OutputBuffer(platform::Stream stream, std::size_t size) : stream_(stream), buffer_(size) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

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

  // A piece of half the buffer or more goes out straight from the caller's
  // memory, once what is buffered before it has gone: a listing formatted
  // in large pieces is not copied once more.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (static_cast<std::size_t>(size) < buffer_.size() / 2)
      return std::streambuf::xsputn(data, size);
    return drain() ? static_cast<std::streamsize>(writeAll(data, static_cast<std::size_t>(size)))
                   : 0;
  }

 private:
  // Writes `size` bytes from `data`: how many went before a failure.
  std::size_t writeAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const long n = platform::write(stream_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // Writes out what is buffered; false when any of it was lost.
  bool drain() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    if (writeAll(pbase(), pending) != pending) return false;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  const platform::Stream stream_;
  std::vector<char> buffer_;
};

// Standard input, read in large blocks. Whatever the program has written is
// flushed right before it reads, and only then: each prompt is out before
// the program waits for its answer, and with a script piped in the output
// still goes in large blocks. When the output cannot be written nobody sees
// the question, so nothing is read for it: the input ends there.
//
// The first bytes are looked at once (inputStart): a UTF-8 byte order mark
// is skipped, and input in UTF-16 is not read at all (utf16() tells it).
class InputBuffer : public std::streambuf {
 public:
  InputBuffer(std::ostream& out, std::size_t size) : out_(out), buffer_(size) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
  }

  bool utf16() const { return start_ == InputStart::kUtf16; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (utf16() || !out_.flush()) return traits_type::eof();
    long n = platform::read(buffer_.data(), buffer_.size());
    if (start_ == InputStart::kUndecided) n = readStart(n);
    if (n <= 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  // Decides what the input's first bytes are, `n` of them read so far
  // (reading on while they may be the beginning of a mark), and drops a
  // UTF-8 mark: the bytes left to hand out, or what the last read gave.
  long readStart(long n) {
    std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    bool ended = n <= 0;
    for (;;) {
      start_ = inputStart(buffer_.data(), size, ended);
      if (start_ != InputStart::kUndecided) break;
      n = platform::read(buffer_.data() + size, buffer_.size() - size);
      if (n > 0)
        size += static_cast<std::size_t>(n);
      else
        ended = true;
    }
    if (start_ == InputStart::kUtf16) return 0;
    if (start_ == InputStart::kUtf8Mark) {
      size -= kUtf8MarkSize;
      std::memmove(buffer_.data(), buffer_.data() + kUtf8MarkSize, size);
    }
    if (size > 0) return static_cast<long>(size);
    // Nothing but the mark so far.
    return ended ? n : platform::read(buffer_.data(), buffer_.size());
  }

  std::ostream& out_;
  std::vector<char> buffer_;
  InputStart start_ = InputStart::kUndecided;
};

InputBuffer* standardInput = nullptr;

}  // namespace

Screen terminalScreen(std::ostream& out) {
  Screen screen;
  // Only a user at a terminal, typing the answers, watches the screen:
  // with answers piped in, what was written stays for them to read, and
  // nothing is flushed here (output goes out when the program waits).
  screen.clear = [&out] {
    if (!platform::inputIsTerminal()) return;
    out.flush();
    platform::clearScreen(out);
  };
  screen.pause = [&out] {
    if (!platform::inputIsTerminal()) return;
    platform::waitForKey(out, kPausePrompt);  // flushes before it waits
    out << '\n' << std::flush;
  };
  screen.interactive = platform::inputIsTerminal();
  return screen;
}

void prepareStandardStreams() {
  platform::setUpConsole();
  std::ios::sync_with_stdio(false);
  // Never destroyed: the standard streams flush them at exit, after every
  // static object of the program is gone. Standard error keeps its unitbuf:
  // each message goes out whole as soon as it is written.
  static OutputBuffer* const output = new OutputBuffer(platform::Stream::kOutput, 1 << 16);
  static OutputBuffer* const error = new OutputBuffer(platform::Stream::kError, 1 << 10);
  std::cout.rdbuf(output);
  std::cerr.rdbuf(error);
  // Standard input flushes standard output itself, when it has to wait:
  // no flush on every read through the tie.
  static InputBuffer* const input = new InputBuffer(std::cout, 1 << 16);
  standardInput = input;
  std::cin.rdbuf(input);
  std::cin.tie(nullptr);
}

bool inputIsUtf16() { return standardInput != nullptr && standardInput->utf16(); }

int finish(std::ostream& out, const char* program, int status) {
  if (!out.flush()) {
    std::cerr << program << ": " << messages::kOutputFailed << ": "
              << reasons::describe(platform::writeError()) << std::endl;
    status = 1;
  }
  // A console that closes with the program would take its last words with
  // it: they stay until the user has read them.
  if (platform::consoleClosesAtExit()) platform::waitForKey(out, kPausePrompt);
  return status;
}

}  // namespace console
