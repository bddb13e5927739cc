#!/usr/bin/env python3
"""The same scripted sessions run by the Linux build and by the Windows
build (under Wine) must give byte-identical results: standard output, exit
status, Productos.dat and Productos2.dat.

Usage: compare_platforms.py LINUX-BUILD-DIR WINDOWS-BUILD-DIR WINE-RUN
Exits 77 (skipped) when the Linux build has not been made.
"""
import os
import struct
import subprocess
import sys
import tempfile


def record(numero, text, stock, tail=b""):
    """A 40-byte record; `tail` fills the bytes after the text's NUL."""
    body = text + b"\0" + tail
    body = body[:30].ljust(30, b"\0")
    return struct.pack("<i", numero) + body + b"\0\0" + struct.pack("<i", stock)


THREE = record(1, b"uno", 10) + record(2, b"dos", 20) + record(3, b"tres", 30)
# Bytes that a text-mode file would turn into something else.
LINE_ENDS = record(7, b"a\rb", 1, b"\n\r\n\x1a") + record(8, b"x\ny", 2) + record(9, b"\r\n", 0)

# name, program, initial Productos.dat (None: none; "dir": a directory), script
SESSIONS = [
    ("roster, every option", "roster", None,
     b"1\nAna\n7\n1\nLuis 3\n5\n2\n7\n3\n9\n4\n1\n6\n"),
    ("roster, bad answers", "roster", None, b"x\n0\n9\n1\nAna\nabc\n7\n5\n6\n"),
    ("roster, end of input", "roster", None, b"1\nAna"),
    ("roster, CRLF answers", "roster", None, b"1\r\nAna\r\n7\r\n5\r\n6\r\n"),
    ("intlist, every option", "intlist", None, b"1\n5\n2\n-3\n3\n5\n4\n9\n5\n6\n"),
    ("intlist, bad answer and end of input", "intlist", None, b"1\nx\n2\n"),
    ("stockinit, products and reports", "stockinit", THREE, b"5 tornillo 0\n-3 tuerca 7\n0\n"),
    ("stockinit, CRLF and bad answers", "stockinit", None, b"x\r\n5 tornillo 0\r\n0\r\n"),
    ("stockdb, records holding CR and LF", "stockdb", LINE_ENDS,
     b"5\n3\n8\n0\n4\n7\n5\n0\n6\n"),
    ("stockdb, missing file", "stockdb", None, b"5\n6\n"),
    ("stockdb, torn record then an append", "stockdb", THREE + b"z" * 25,
     b"1\n9 nuevo 4\n0\n2\n2\n6\n"),
    ("stockdb, end of input while adding", "stockdb", THREE, b"1\n8 ocho"),
    ("stockdb, directory in the file's place", "stockdb", "dir", b"3\n1\n0\n6\n"),
    ("stockdb, copy up to the first empty record", "stockdb",
     THREE[:40] + record(0, b" ", 0) + THREE[40:], b"6\n"),
]


def run(command, directory, script, retries_log=None):
    """Runs one session. With `retries_log` (under Wine), a run that ended
    with a failure before writing anything is a start Wine failed: every
    session's program writes a menu or a question first. It is made again,
    at most twice, and each start made again is written to the log that
    the CI counts."""
    for attempt in (1, 2, 3):
        done = subprocess.run(command, cwd=directory, input=script, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        started = done.returncode == 0 or done.stdout or done.stderr
        if retries_log is None or started or attempt == 3:
            break
        with open(retries_log, "a") as log:
            log.write("start %d of %s\n" % (attempt + 1, os.path.basename(command[-1])))
    files = {}
    for name in ("Productos.dat", "Productos2.dat"):
        path = os.path.join(directory, name)
        files[name] = open(path, "rb").read() if os.path.isfile(path) else None
    return done.returncode, done.stdout, files


def main():
    linux, windows, wine_run = (os.path.abspath(a) for a in sys.argv[1:4])
    if not os.path.exists(os.path.join(linux, "roster", "roster")):
        print("no Linux build in", linux)
        return 77
    failures = 0
    print("%-45s %7s %7s  %s" % ("session", "status", "stdout", "result"))
    for name, program, initial, script in SESSIONS:
        results = []
        for command in ([os.path.join(linux, program, program)],
                        [wine_run, os.path.join(windows, program, program + ".exe")]):
            with tempfile.TemporaryDirectory() as directory:
                if initial == "dir":
                    os.mkdir(os.path.join(directory, "Productos.dat"))
                elif initial is not None:
                    open(os.path.join(directory, "Productos.dat"), "wb").write(initial)
                on_wine = command[0] == wine_run
                results.append(run(command, directory, script,
                                   os.path.join(windows, "wine-retries.log") if on_wine else None))
        same = results[0] == results[1]
        failures += not same
        print("%-45s %7d %7d  %s" % (name, results[0][0], len(results[0][1]),
                                     "identical" if same else "DIFFERENT"))
        if not same:
            for label, result in zip(("linux", "windows"), results):
                print("  %s: status %d, stdout %r, files %r" % (label, *result))
    print("%d sessions, %d different" % (len(SESSIONS), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
