// Runs the built roster program on a pseudo-terminal, as a user at a
// keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/testing_posix.h"
#include "roster/testing.h"

namespace {

using namespace std::chrono_literals;

// On a terminal the screen really clears after a choice, and the pause waits
// for a single key, without Enter and without echo, then restores the
// terminal as it was.
TEST(RosterTerminal, ClearsAndPausesForOneKey) {
  console::TempDir dir;
  console::PtySession session(ROSTER_BINARY, dir.path());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.expect("6. FIN\r\n"));
  const struct termios before = session.settings();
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
TEST(RosterTerminal, InterruptDuringPauseRestoresTerminal) {
  console::TempDir dir;
  console::PtySession session(ROSTER_BINARY, dir.path());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.expect("6. FIN\r\n"));
  const struct termios before = session.settings();
  session.send("5\n");
  ASSERT_TRUE(session.expect("Presione una tecla para continuar . . ."));
  EXPECT_FALSE(session.settings().c_lflag & ECHO);
  session.send("\x03");
  EXPECT_EQ(session.wait(), -1);  // ended by the signal
  const struct termios after = session.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace
