#!/usr/bin/env python3
"""Runs the same scripted sessions of the four programs with two builds and
compares, byte for byte, what each session printed on standard output and
standard error, its exit status and every file it left in its folder.

    compare_builds.py REFERENCE_BUILD OTHER_BUILD [--run-with COMMAND]

Each build is a CMake build folder holding roster/roster, stockinit/stockinit,
stockdb/stockdb and intlist/intlist. With --run-with, the other build's
programs run under COMMAND (an emulator and its options, split on blanks),
as a big-endian build runs under qemu-user. Some sessions start from a stock
file the reference build wrote, so the other build is seen to read it, and
the other way round. Prints one line per session; exits 1 at the first
difference, saying where."""

import os
import subprocess
import sys
import tempfile

# name, command, answers, and what the folder holds first: nothing (""),
# or the stock file the "stockinit" session left with the reference build
# (0) or with the other build (1).
SESSIONS = [
    ("roster", "roster",
     "1\nAna\n7\n1\nLuis\n3\n1\nEva\n12\n2\n3\n4\n2\n5\n3\n7\n5\nx\n4\n9\n6\n", None),
    ("intlist", "intlist",
     "1\n5\n2\n-3\n1\n2147483647\n2\n-2147483648\n5\n4\n-3\n3\n5\n5\n6\n", None),
    ("stockinit", "stockinit",
     "1 tornillo 10\n2 tuerca -4\n3 arandela 0\n4 cañería 2147483647\n"
     "5 abcdefghijklmnopqrstuvwxyz012 -2147483648\n6 clavo 0\n0\n", None),
    # The reference build's file, read and changed by both builds:
    # searches, restocks (one past the largest stock), a deletion,
    # additions, the listing and the closing copy.
    ("stockdb", "stockdb",
     "3\n4\n2\n0\n\n4\n1\n5\n4\n2147483647\n0\n\n2\n3\n\n1\n7 grifo 7\n8 codo -8\n0\n\n"
     "5\n\n6\n", 0),
    # The file the other build wrote, read by both.
    ("stockdb reading the other build's file", "stockdb", "5\n\n3\n6\n0\n\n6\n", 1),
    ("stockdb with no file", "stockdb", "5\n", None),
    ("stockinit given an unknown option", "stockinit --nada", "", None),
    ("stockinit ended early", "stockinit", "1 uno 1\n2 dos", None),
]


def run(build, command, answers, folder, wrapper):
    program, *arguments = command.split()
    binary = os.path.join(os.path.abspath(build), program, program)
    done = subprocess.run(wrapper + [binary] + arguments, input=answers.encode(),
                          cwd=folder, capture_output=True, timeout=300)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    # Each run has a folder of its own, which a message may name.
    errors = done.stderr.replace(os.path.realpath(folder).encode(), b"<folder>")
    return {"standard output": done.stdout, "standard error": errors,
            "exit status": done.returncode, "files": files}


def first_difference(a, b):
    for what in ("exit status", "standard output", "standard error"):
        if a[what] != b[what]:
            return f"{what}: {a[what]!r:.300} against {b[what]!r:.300}"
    if sorted(a["files"]) != sorted(b["files"]):
        return f"files: {sorted(a['files'])} against {sorted(b['files'])}"
    for name, data in a["files"].items():
        if data != b["files"][name]:
            at = next((i for i, (x, y) in enumerate(zip(data, b["files"][name])) if x != y),
                      min(len(data), len(b["files"][name])))
            return f"file {name}: first differs at byte {at} ({len(data)} and " \
                   f"{len(b['files'][name])} bytes)"
    return None


def main():
    args = sys.argv[1:]
    wrapper = []
    if "--run-with" in args:
        at = args.index("--run-with")
        wrapper = args[at + 1].split()
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    reference, other = args
    builds = [(reference, []), (other, wrapper)]
    stock = {}  # the stock file each build's stockinit session wrote
    with tempfile.TemporaryDirectory() as scratch:
        for number, (name, command, answers, start) in enumerate(SESSIONS):
            results = []
            for side, (build, runner) in enumerate(builds):
                folder = os.path.join(scratch, f"{number}-{side}")
                os.mkdir(folder)
                if start is not None:
                    with open(os.path.join(folder, "Productos.dat"), "wb") as f:
                        f.write(stock[start])
                results.append(run(build, command, answers, folder, runner))
                if name == "stockinit":
                    stock[side] = results[-1]["files"]["Productos.dat"]
            difference = first_difference(*results)
            if difference:
                print(f"{name}: the builds differ: {difference}", file=sys.stderr)
                return 1
            files = ", ".join(f"{n} ({len(d)} bytes)" for n, d in results[0]["files"].items())
            print(f"{name}: the same (status {results[0]['exit status']}, "
                  f"{len(results[0]['standard output'])} bytes of output"
                  f"{', ' + files if files else ''})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
