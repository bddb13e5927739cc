#!/usr/bin/env python3
"""The Windows roster on a real console: roster.exe started under Wine on a
pseudo-terminal, where Wine gives it a console and draws that console with
escape sequences. Checks that the screen clears after a choice, that the
pause shows its prompt and waits, that one key without Enter ends it (an
arrow key, two codes, counting as one), and that option 6 ends with status 0.

Usage: wine_console_test.py WINE-RUN ROSTER-EXE
Every step waits for what the program has drawn, never for a fixed time.
"""
import os
import pty
import re
import select
import sys
import termios
import time

CLEAR = "\x1b[H"  # Wine draws a cleared console from its top-left corner
PROMPT = "Presione una tecla para continuar . . ."
MENU_END = "6. FIN"


def render(raw):
    """The text Wine drew, with its cursor movements undone: a blank drawn as
    'erase, move right n' becomes n blanks; other sequences go, except the
    move to the top-left corner that a clearing starts with."""
    text = raw.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[K\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[(?!H)[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r", "")


class Console:
    def __init__(self, wine_run, exe, cwd):
        env = dict(os.environ, TERM="xterm", WINEDEBUG="-all")
        env.pop("DISPLAY", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(wine_run, [wine_run, exe], env)
        self.raw = b""
        self.seen = 0  # how much of the rendered text earlier steps used

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.raw += data
        return bool(data)

    def expect(self, *texts, limit=60):
        """Waits until the texts appear, in this order, after what earlier
        steps matched."""
        deadline = time.monotonic() + limit
        while True:
            text = render(self.raw)
            at = self.seen
            for t in texts:
                at = text.find(t, at)
                if at < 0:
                    break
                at += len(t)
            if at >= 0:
                self.seen = at
                return
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError("never drawn: %r\nlast drawn: %r" % (texts, text[-400:]))

    def nothing_more(self, wait):
        """True when nothing but blanks is drawn within `wait` seconds."""
        before = len(render(self.raw))
        end = time.monotonic() + wait
        while time.monotonic() < end:
            self._read(end - time.monotonic())
        return render(self.raw)[before:].strip(" \n") == ""

    def wait_for_console(self, limit=60):
        """Waits until Wine has taken the terminal over for its console (line
        editing and echo off): keys sent before that would be handled by the
        terminal itself."""
        deadline = time.monotonic() + limit
        while termios.tcgetattr(self.fd)[3] & (termios.ICANON | termios.ECHO):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("Wine never set up its console")
            self._read(min(left, 0.05))

    def send(self, keys):
        os.write(self.fd, keys)

    def wait(self, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            self._read(0.1)
        raise AssertionError("the program did not end")


def main():
    wine_run, exe = (os.path.abspath(a) for a in sys.argv[1:3])
    cwd = os.path.dirname(os.path.abspath(exe))
    console = Console(wine_run, exe, cwd)
    console.expect(MENU_END)
    console.wait_for_console()

    # A choice clears the screen; the listing follows, then the pause.
    console.send(b"5\r")
    console.expect(CLEAR, "Lista de alumnos:", PROMPT)
    assert console.nothing_more(1.0), "the pause did not wait"

    # An arrow key (two codes) is one key: the menu comes back, and nothing
    # of the key is left for the next answer.
    console.send(b"\x1b[A")
    console.expect(CLEAR, "1. INSERTAR UN ALUMNO", MENU_END)

    # A plain key without Enter ends the pause as well.
    console.send(b"1\rAna\r7\r")
    console.expect(PROMPT)
    console.send(b"x")
    console.expect(CLEAR, MENU_END)
    console.send(b"4\r1\r")
    console.expect("El nombre del alumno es: Ana", PROMPT)
    console.send(b"\x1b[B")  # arrow down
    console.expect(CLEAR, MENU_END)

    console.send(b"6\r")
    status = console.wait()
    assert status == 0, "exit status %d" % status
    assert "Debes introducir" not in render(console.raw), "a key was left over"
    print("roster.exe on a Wine console: clear, pause, one key, exit 0")


if __name__ == "__main__":
    main()
