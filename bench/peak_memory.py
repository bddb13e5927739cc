#!/usr/bin/env python3
"""Measures the stock programs' peak memory (maximum resident set) on large
files, and fails when stockinit's for a million products passes its bound:
a container's cost per product shows here before it lands.

Usage: peak_memory.py BUILD-DIR

Prints, in KiB: stockinit fed 100,000 and 1,000,000 products through a
pipe, and stockdb's listing (option 5) and closing copy (option 6) of the
million records. Each program runs under GNU time, its input and output
files, and its peak is what the kernel counted for it.
"""
import os
import subprocess
import sys
import tempfile

# stockinit's peak for a million products, in KiB: about 4,200 KiB
# measured on x86-64 (Debian 12, glibc 2.36), the same for 100,000: it holds
# no product longer than its block of 64 KiB. The bound leaves room for
# another C library or allocator; a container of every product typed (a
# set of their numbers, say) costs tens of MiB for a million.
STOCKINIT_MILLION_BOUND_KIB = 8 * 1024

TIME = "/usr/bin/time"  # GNU time, of the Debian package "time"


def products(path, count):
    with open(path, "w") as f:
        for i in range(1, count + 1):
            f.write("%d producto%d %d\n" % (i, i, i % 7))
        f.write("0\n")


def peak(argv, source, target, cwd):
    """The peak resident set, in KiB, of `argv` run in `cwd`, as GNU time
    measures it: a small program that forks and execs it. (The kernel
    counts in a child's peak what its parent had resident when it was
    made, so Python cannot start the program itself.)"""
    with tempfile.NamedTemporaryFile("r") as figure, open(source) as stdin, \
            open(target, "w") as stdout:
        done = subprocess.run([TIME, "-f", "%M", "-o", figure.name] + argv, stdin=stdin,
                              stdout=stdout, cwd=cwd)
        if done.returncode != 0:
            sys.exit("failed: %s" % " ".join(argv))
        return int(figure.read().split()[-1])


def main():
    build = os.path.abspath(sys.argv[1])
    stockinit = os.path.join(build, "stockinit", "stockinit")
    stockdb = os.path.join(build, "stockdb", "stockdb")
    with tempfile.TemporaryDirectory() as work:
        figures = []
        for count in (100000, 1000000):
            folder = os.path.join(work, str(count))
            os.mkdir(folder)
            script = os.path.join(folder, "products.txt")
            products(script, count)
            figures.append(("stockinit, %d products" % count,
                            peak([stockinit], script, os.devnull, folder)))
        million = os.path.join(work, "1000000")
        size = os.path.getsize(os.path.join(million, "Productos.dat"))
        if size != 40 * 1000000:
            sys.exit("stockinit wrote %d bytes for a million products" % size)
        for option, label in (("5", "listing"), ("6", "copy")):
            answer = os.path.join(work, "option" + option)
            with open(answer, "w") as f:
                f.write(option + "\n")
            figures.append(("stockdb %s, 1000000 records" % label,
                            peak([stockdb], answer, os.devnull, million)))
    for label, kib in figures:
        print("peak memory: %-32s %7d KiB" % (label, kib))
    init_million = figures[1][1]
    if init_million > STOCKINIT_MILLION_BOUND_KIB:
        print("stockinit's peak memory for a million products, %d KiB, passes its bound of "
              "%d KiB" % (init_million, STOCKINIT_MILLION_BOUND_KIB), file=sys.stderr)
        return 1
    print("stockinit's peak memory for a million products is within %d KiB"
          % STOCKINIT_MILLION_BOUND_KIB)
    return 0


if __name__ == "__main__":
    sys.exit(main())
