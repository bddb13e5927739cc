// Runs the built roster program on a pseudo-terminal, as a user at a
// keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "testing/roster_testing.h"
#include "testing/testing_posix.h"

namespace {

using namespace std::chrono_literals;

// roster on a terminal of its own, its first menu shown; `before` holds the
// terminal's settings as the program found them.
class RosterTerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.expect("6. FIN\r\n"));
    before = session.settings();
  }

  support::TempDir dir;
  support::PtySession session{ROSTER_BINARY, dir.path()};
  struct termios before {};
};

// On a terminal the screen really clears after a choice, and the pause waits
// for a single key, without Enter and without echo, then restores the
// terminal as it was.
TEST_F(RosterTerminal, ClearsAndPausesForOneKey) {
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);

  session.send("5\n");
  ASSERT_TRUE(session.expect("\x1b[H\x1b[2J"));
  ASSERT_TRUE(
      session.expect("Lista de alumnos: \r\n\r\n\r\nPresione una tecla para continuar . . ."));

  // The program waits: nothing more arrives, and echo is off meanwhile.
  EXPECT_EQ(session.drain(300ms), "");
  const struct termios during = session.settings();
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_FALSE(during.c_lflag & ICANON);

  // One key, no Enter, lets it go on: a new line, a clearing, the menu.
  session.send("x");
  ASSERT_TRUE(session.expect("\r\n\x1b[H\x1b[2J" + std::string("1. INSERTAR UN ALUMNO")));
  ASSERT_TRUE(session.expect("6. FIN\r\n"));
  const struct termios after = session.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);

  // The terminal echoes again: the 6 typed to leave is shown.
  session.send("6\n");
  ASSERT_TRUE(session.expect("6\r\n"));
  EXPECT_EQ(session.wait(), 0);
}

// Ctrl-C during the pause ends the program with the terminal restored.
TEST_F(RosterTerminal, InterruptDuringPauseRestoresTerminal) {
  session.send("5\n");
  ASSERT_TRUE(session.expect("Presione una tecla para continuar . . ."));
  EXPECT_FALSE(session.settings().c_lflag & ECHO);
  session.send("\x03");
  EXPECT_EQ(session.wait(), -1);  // ended by the signal
  const struct termios after = session.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

bool keyMode(const struct termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }
bool lineMode(const struct termios& t) { return (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON); }

// A key is all of its bytes: an arrow, a function key or a letter that takes
// two bytes in UTF-8 each ends the pause as one key, and the next answer is
// read right after it.
TEST_F(RosterTerminal, PauseTakesOneWholeKey) {
  const struct {
    const char* name;
    std::string bytes;
  } keys[] = {
      {"arrow up", "\x1b[A"},
      {"arrow in the other form", "\x1bOB"},
      {"F1", "\x1bOP"},
      {"F5", "\x1b[15~"},
      {"n with tilde", "\xc3\xb1"},
      {"euro sign", "\xe2\x82\xac"},
      {"Alt-x", "\x1bx"},
      {"a plain letter", "x"},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    session.send("5\n");
    ASSERT_TRUE(session.expect("Presione una tecla para continuar . . ."));
    ASSERT_TRUE(session.waitForSettings(keyMode));
    session.send(key.bytes);
    ASSERT_TRUE(session.expect("6. FIN\r\n"));
    ASSERT_TRUE(session.waitForSettings(lineMode));
  }
  // Nothing of any key was left for the answers.
  session.send("6\n");
  EXPECT_EQ(session.wait(), 0);
  EXPECT_EQ(session.seen().find("Debes introducir"), std::string::npos);
}

// Ctrl-Z at the pause gives the terminal back as it was before the program
// stops; once continued, the pause is in single-key mode again and one key
// without Enter ends it.
TEST_F(RosterTerminal, PauseSurvivesStopAndContinue) {
  session.send("5\n");
  ASSERT_TRUE(session.expect("Presione una tecla para continuar . . ."));
  ASSERT_TRUE(session.waitForSettings(keyMode));
  session.send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(session.waitUntilStopped());
  const struct termios stopped = session.settings();
  EXPECT_EQ(stopped.c_lflag, before.c_lflag);
  EXPECT_EQ(stopped.c_cc[VMIN], before.c_cc[VMIN]);

  kill(session.pid(), SIGCONT);
  ASSERT_TRUE(session.waitForSettings(keyMode));
  session.send("x");
  ASSERT_TRUE(session.expect("1. INSERTAR UN ALUMNO"));
  ASSERT_TRUE(session.waitForSettings(lineMode));
  session.send("6\n");
  EXPECT_EQ(session.wait(), 0);
}

// At a terminal the user sees a refusal and answers again: nothing more is
// said of it, and the run ends as any other.
TEST_F(RosterTerminal, RefusedAnswerAtATerminalKeepsStatusZero) {
  session.send("x\n");
  ASSERT_TRUE(session.expect("Debes introducir un numero entero.\r\n"));
  session.send("9\n");
  ASSERT_TRUE(session.expect("Numero erroneo debe estar comprendido en 1 y 6\r\n"));
  session.send("6\n");
  EXPECT_EQ(session.wait(), 0);
  const std::string all = session.seen() + session.drain(0ms);
  EXPECT_EQ(all.find("rechazada"), std::string::npos);
}

// The input ended at a prompt (Ctrl-D): a line end follows the prompt, so
// that the shell's own prompt starts on a line of its own.
TEST_F(RosterTerminal, EndOfInputAtAPromptEndsTheLine) {
  session.send("1\n");
  ASSERT_TRUE(session.expect("Introduce el nombre del alumno: "));
  session.send("\x04");
  EXPECT_EQ(session.wait(), 0);
  EXPECT_EQ(session.drain(0ms), "\r\n");
}

// Answers piped in, output on a terminal: nobody watches the screen, so it
// is never cleared and the whole conversation stays to be read; nothing
// waits for a key.
TEST(RosterPipedToTerminal, PipedAnswersAreNotClearedAway) {
  support::TempDir dir;
  support::PtySession session(ROSTER_BINARY, dir.path(), "1\nAna\n7\n5\n6\n");
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.expect("Numero de expediente: 7\r\n"));
  ASSERT_TRUE(session.expect("6. FIN\r\n"));
  EXPECT_EQ(session.wait(), 0);
  const std::string all = session.seen() + session.drain(0ms);
  EXPECT_EQ(all.find("\x1b"), std::string::npos);
  EXPECT_EQ(all.find("Presione una tecla"), std::string::npos);
}

}  // namespace
