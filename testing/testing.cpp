/*
 * Feeds a dialogue its answers, checks what it shows, and gives tests temporary files. TypedLines
 * is an input source that hands a script over one line at a time, while checkDialogue runs the
 * whole script once and walks the transcript with a single offset. TempDir owns a directory for
 * the life of the object, and runProcess goes through runCommand, which puts the input in such a
 * directory before the program starts.
 */
#include "testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace support {

// Each line keeps its newline, and a last line without one is kept as it is: "1\nab" gives "1\n"
// and then "ab", where find() returns npos and min() falls back to the last index, 3. Empty text
// never enters the loop, so size() - 1 cannot wrap.
TypedLines::TypedLines(const std::string& text, std::function<void()> onWait)
    : onWait_(std::move(onWait)) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines_.push_back(text.substr(at, end - at));
    at = end;
  }
}

TypedLines::int_type TypedLines::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (onWait_) onWait_();
  if (next_ == lines_.size()) return traits_type::eof();
  // The get area points straight into this string, so lines_ must not change once reading has
  // begun.
  std::string& line = lines_[next_++];
  setg(line.data(), line.data(), line.data() + line.size());
  return traits_type::to_int_type(*gptr());
}

void checkDialogue(const std::string& opening, const std::vector<DialogueStep>& steps,
                   const std::function<std::string(const std::string&)>& run) {
  std::string script;
  for (const DialogueStep& step : steps) script += step.answer;
  const std::string transcript = run(script);
  if (transcript.compare(0, opening.size(), opening) != 0) {
    ADD_FAILURE() << "the opening differs:\n  expected: " << opening
                  << "\n  shown:    " << transcript.substr(0, opening.size() + 40);
    return;
  }
  std::size_t at = opening.size();
  for (const DialogueStep& step : steps) {
    // `at` moves only past text that matched, so it never exceeds the transcript's size, and
    // compare() cannot throw. A transcript that ends early simply compares as different.
    if (transcript.compare(at, step.shows.size(), step.shows) != 0) {
      ADD_FAILURE_AT(step.file, step.line)
          << "after the answer \"" << step.answer << "\":\n  expected: " << step.shows
          << "\n  shown:    " << transcript.substr(at, step.shows.size() + 40);
      // Later steps have no reliable offset after a mismatch, so only the first one is reported.
      return;
    }
    at += step.shows.size();
  }
  EXPECT_EQ(transcript.substr(at), "") << "shown after the last step";
}

ProcessResult runProcess(const std::string& binary, const std::string& input,
                         const std::string& cwd, std::chrono::seconds limit,
                         const std::string& stdoutPath) {
  return runCommand({binary}, input, cwd, limit, stdoutPath);
}

ProcessResult runCommand(const std::vector<std::string>& command, const std::string& input,
                         const std::string& cwd, std::chrono::seconds limit,
                         const std::string& stdoutPath) {
  // From a file, as a script redirected into the program: its input ends
  // where the file does, and it never waits for the test.
  TempDir scratch;
  const std::string inputPath = scratch.file("stdin");
  writeFile(inputPath, input);
  return runCommandReading(command, inputPath, cwd, limit, stdoutPath);
}

TempDir::TempDir() {
  namespace fs = std::filesystem;
  // A name nobody else has: create_directory fails when it exists.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("consola-test-" + std::to_string(random()) + "-" + std::to_string(++counter));
    // An existing directory gives false without an error, and the next attempt draws another name.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory in " + base.generic_string() + ": " +
                           error.message());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as "", just like an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Without the flush, a failed write could stay unnoticed until the destructor, which reports
  // nothing.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace support
