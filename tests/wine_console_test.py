#!/usr/bin/env python3
"""The Windows programs on a real console: each started under Wine on a
pseudo-terminal, where Wine gives it a console and draws that console with
escape sequences. Checks that the screen clears after a choice, that the
pause shows its prompt and waits for one key without Enter, that a console
made for the program alone waits for a key before it closes, that text
beyond ASCII shows right, that a long listing is written in blocks, and the
command line (/?, arguments beyond ASCII).

Usage: wine_console_test.py WINE-RUN BUILD-DIR [CASE...]
Every step waits for what the program has drawn, never for a fixed time.
"""
import os
import pty
import re
import select
import sys
import tempfile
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
    def __init__(self, wine_run, command, cwd):
        env = dict(os.environ, TERM="xterm", WINEDEBUG="-all")
        env.pop("DISPLAY", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(wine_run, [wine_run] + command, env)
        self.raw = b""
        self.status = None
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
                raise AssertionError("never drawn: %r\nlast drawn: %r\n%s" %
                                     (texts, text[-400:], self._state()))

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

    def _ended(self):
        """True once the program has ended; its exit status is kept."""
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def _state(self):
        """Whether the program still runs, or how it ended: for failures."""
        if not self._ended():
            return "the program is still running"
        return "the program ended with status %d" % self.status

    def running_after(self, wait):
        """True when the program is still running `wait` seconds on."""
        end = time.monotonic() + wait
        while time.monotonic() < end:
            if self._ended():
                return False
            self._read(min(0.1, end - time.monotonic()))
        return True

    def wait(self, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self._ended():
                return self.status
            self._read(0.1)
        raise AssertionError("the program did not end")


def record(number, description, stock):
    """One 40-byte product record as the stock programs store it."""
    text = description.encode("utf-8")
    return (number.to_bytes(4, "little", signed=True) + text + bytes(32 - len(text))
            + stock.to_bytes(4, "little", signed=True))


def roster_clears_pauses_and_ends(wine_run, exes, scratch):
    """Clear, pause, one key; started on a console of its own (as from the
    Explorer), option 6 waits for a key before the console closes."""
    console = Console(wine_run, [exes["roster"]], scratch)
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

    # The console is this program's alone: its end waits for one more key.
    console.send(b"6\r")
    console.expect(PROMPT)
    assert console.running_after(1.0), "the program ended without waiting"
    console.send(b" ")
    status = console.wait()
    assert status == 0, "exit status %d" % status
    assert "Debes introducir" not in render(console.raw), "a key was left over"


def roster_from_a_console_window_ends_at_once(wine_run, exes, scratch):
    """Started from a console window (cmd), whose console outlives it: no
    pause at the end."""
    windows_path = "Z:" + exes["roster"].replace("/", "\\")
    console = Console(wine_run, ["cmd", "/c", windows_path], scratch)
    console.expect(MENU_END)
    console.wait_for_console()
    console.send(b"6\r")
    status = console.wait()
    assert status == 0, "exit status %d" % status
    assert PROMPT not in render(console.raw), "a pause before the end"


def text_that_is_not_ascii_shows_right(wine_run, exes, scratch):
    """A description typed with letters beyond ASCII is read from the
    console as UTF-16, stored as UTF-8 and shown right in the listing and in
    the closing copy's listing."""
    word = "Peñalver€éü"
    console = Console(wine_run, [exes["stockdb"]], scratch)
    console.expect("6 - FIN")
    console.wait_for_console()
    console.send(b"1\r5\r" + "añil".encode() + b"\r3\r")
    console.expect("Introduce un numero de producto (0 para finalizar): ")
    console.send(b"6\r" + word.encode() + b"\r0\r0\r")
    console.expect(PROMPT)
    console.send(b" ")
    console.expect(CLEAR, "6 - FIN")
    console.send(b"5\r")
    console.expect(CLEAR, "La descripcion del producto: añil",
                   "La descripcion del producto: " + word, PROMPT)
    console.send(b" ")
    console.expect(CLEAR, "6 - FIN")
    console.send(b"6\r")
    console.expect(CLEAR, "La descripcion del producto: añil",
                   "La descripcion del producto: " + word, PROMPT)
    console.send(b" ")
    console.expect(PROMPT)  # the console closes with the program
    console.send(b" ")
    status = console.wait()
    assert status == 0, "exit status %d" % status
    with open(os.path.join(scratch, "Productos.dat"), "rb") as f:
        assert f.read() == record(5, "añil", 3) + record(6, word, 0)
    drawn = render(console.raw)
    assert "Ã" not in drawn and "\ufffd" not in drawn, "garbled text: %r" % drawn[-400:]


def typed_text_beyond_the_basic_plane(wine_run, exes, scratch):
    """A character that the console gives as two UTF-16 units (a surrogate
    pair) is stored as its four UTF-8 bytes."""
    word = "ñu\U0001D11E"
    console = Console(wine_run, [exes["stockinit"]], scratch)
    console.expect("Introduce un numero de producto (0 para finalizar): ")
    console.wait_for_console()
    console.send(("7 %s 2\r0\r" % word).encode())
    console.expect(PROMPT)
    with open(os.path.join(scratch, "Productos.dat"), "rb") as f:
        assert f.read() == record(7, word, 2)
    console.send(b" ")
    # (Wine draws a character beyond the basic plane as two replacement marks.)
    console.expect(CLEAR, "El numero de producto: 7", "El numero de existencias: 2", PROMPT)
    console.send(b" ")
    console.expect(CLEAR, PROMPT)  # nothing without stock; the console closes with it
    console.send(b" ")
    status = console.wait()
    assert status == 0, "exit status %d" % status


def long_listing_is_quick(wine_run, exes, scratch):
    """A 2,000-record listing at the console is written in blocks, not one
    byte at a time: it takes seconds at most (one byte at a time took
    minutes)."""
    count = 2000
    with open(os.path.join(scratch, "Productos.dat"), "wb") as f:
        for n in range(1, count + 1):
            f.write(record(n, "ñandú%d" % n, n % 7))
    console = Console(wine_run, [exes["stockdb"]], scratch)
    console.expect("6 - FIN")
    console.wait_for_console()
    # The clock starts once the choice has been read and the listing has
    # begun: under Wine the first key at a new console may wait some seconds
    # for Wine's own services, which is no part of the listing.
    console.send(b"5\r")
    console.expect(CLEAR, "El numero de producto: 1\n", limit=120)
    start = time.monotonic()
    console.expect("El numero de producto: %d" % count,
                   "La descripcion del producto: ñandú%d" % count, PROMPT, limit=60)
    took = time.monotonic() - start
    print("%d-record listing at the console: %.2f s" % (count, took))
    # Measured at 0.3 s alone and under 1 s with tests in parallel.
    assert took < 5, "the listing took %.1f s" % took


def arguments_at_the_console(wine_run, exes, scratch):
    """/? asks for help; an argument beyond ASCII is named as typed."""
    console = Console(wine_run, [exes["intlist"], "/?"], scratch)
    console.expect("Uso: intlist", "Opciones:", PROMPT)
    console.wait_for_console()
    console.send(b" ")
    assert console.wait() == 0
    console = Console(wine_run, [exes["intlist"], "ñ€"], scratch)
    console.expect("intlist: sobra el argumento «ñ€»", PROMPT)
    console.wait_for_console()
    console.send(b" ")
    assert console.wait() == 2


def ctrl_c_never_ends_with_success(wine_run, exes, scratch):
    """Ctrl+C at a question ends each program with status 130, as on Linux,
    never 0 (Wine's own handling gives 0): a script or cmd never takes an
    interrupted run for a good one. stockinit, stopped halfway through its
    products, leaves Productos.dat as it was and nothing else."""
    old = record(1, "uno", 1)
    with open(os.path.join(scratch, "Productos.dat"), "wb") as f:
        f.write(old)
    asks = {"roster": MENU_END, "intlist": MENU_END, "stockdb": "6 - FIN",
            "stockinit": "Introduce un numero de producto (0 para finalizar): "}
    for name, question in asks.items():
        console = Console(wine_run, [exes[name]], scratch)
        console.expect(question)
        console.wait_for_console()
        if name == "stockinit":
            console.send(b"7\rsiete\r7\r")
            console.expect(question)
        console.send(b"\x03")
        status = console.wait()
        assert status == 130, "%s: exit status %d" % (name, status)
    with open(os.path.join(scratch, "Productos.dat"), "rb") as f:
        assert f.read() == old, "Productos.dat changed"
    names = sorted(os.listdir(scratch))
    assert names == ["Productos.dat"], names


CASES = {f.__name__: f for f in (roster_clears_pauses_and_ends,
                                 roster_from_a_console_window_ends_at_once,
                                 text_that_is_not_ascii_shows_right,
                                 typed_text_beyond_the_basic_plane,
                                 long_listing_is_quick,
                                 arguments_at_the_console,
                                 ctrl_c_never_ends_with_success)}


def main():
    wine_run, build = (os.path.abspath(a) for a in sys.argv[1:3])
    exes = {name: os.path.join(build, name, name + ".exe")
            for name in ("roster", "stockinit", "stockdb", "intlist")}
    for name in sys.argv[3:] or CASES:
        with tempfile.TemporaryDirectory() as scratch:
            CASES[name](wine_run, exes, scratch)
        print("%s: passed" % name)


if __name__ == "__main__":
    main()
