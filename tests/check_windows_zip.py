#!/usr/bin/env python3
"""Checks the zip made for Windows users: its name, one folder
consola-es-<version>/ holding the four programs, the licence and the guide,
both text files as UTF-8 with CR LF line ends (a bare LF shows as one long
line in old Windows editors), the guide with a UTF-8 byte order mark (for
Notepad on older Windows), in plain text (no Markdown marks, which Notepad
shows as they are), with nothing that is true only on Linux, and that every
file of the package the guide names (a program, a guide, a licence) is in
the zip under that name.

Usage: check_windows_zip.py ZIP VERSION
"""
import os
import re
import sys
import zipfile


def fail(message):
    print("windows zip: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    path, version = sys.argv[1:3]
    folder = "consola-es-%s/" % version
    if os.path.basename(path) != "consola-es-%s-windows-x86_64.zip" % version:
        fail("wrong name: " + os.path.basename(path))
    programs = ["roster.exe", "stockinit.exe", "stockdb.exe", "intlist.exe"]
    texts = ["LEEME.txt", "LICENSE.txt"]
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if n != folder)
        expected = sorted(folder + n for n in programs + texts)
        if names != expected:
            fail("holds %r, not %r" % (names, expected))
        for name in programs:
            if z.read(folder + name)[:2] != b"MZ":
                fail(name + " is not a Windows program")
        for name in texts:
            data = z.read(folder + name)
            try:
                data.decode("utf-8")
            except UnicodeDecodeError as e:
                fail("%s is not UTF-8: %s" % (name, e))
            if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
                fail(name + " has line ends other than CR LF")
        raw = z.read(folder + "LEEME.txt")
        if not raw.startswith(b"\xef\xbb\xbf"):
            fail("LEEME.txt has no UTF-8 byte order mark")
        guide = raw[3:].decode("utf-8")
        for needed in ("roster.exe", "stockinit.exe", "stockdb.exe", "intlist.exe",
                       "stockdb.exe < respuestas.txt", "Extraer todo", "Ctrl+Z", "UTF-8",
                       "copy Productos.dat.bak Productos.dat", "SmartScreen", "MIT"):
            if needed not in guide:
                fail("LEEME.txt never says %r" % needed)
        # Plain text: Markdown's marks would show as they are.
        for mark in ("```", "**", "`", "](", "\n#"):
            if mark in guide:
                fail("LEEME.txt holds the Markdown mark %r" % mark)
        # Nothing that is true only on Linux.
        for word in (r"\bprintf\b", r"\bcp ", r"\broot\b", "TMPDIR", "/tmp", "/usr",
                     r"\bman ", r"\bsudo\b", r"\bapt\b", r"\.deb\b", "Ctrl-D", r"\bulimit\b"):
            if re.search(word, guide):
                fail("LEEME.txt says %r, which is Linux's" % word)
        # The package's own files it names: programs, guides, licences.
        named = set(re.findall(r"\b((?:[\w-]+\.exe)|(?:(?:LEEME|README|LICEN[CS]E|COPYING)"
                               r"\.\w+))\b", guide))
        for name in sorted(named):
            if folder + name not in names:
                fail("LEEME.txt names %s, which the zip does not hold" % name)
        if "MIT License" not in z.read(folder + "LICENSE.txt").decode("utf-8"):
            fail("LICENSE.txt is not the MIT licence")
    print("windows zip: %s holds %s with the programs, LEEME.txt and LICENSE.txt" % (
        os.path.basename(path), folder))


if __name__ == "__main__":
    main()
