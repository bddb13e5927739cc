#!/usr/bin/env python3
"""Prints each test the last ctest run skipped, with the reason the test
gave, read from the run's log: ctest itself names the skipped tests but not
why, and a check that does not run must say why.

Usage: skipped_tests.py BUILD-DIR
"""
import os
import re
import sys

# GoogleTest's words for a skip: "<file>:<line>: Skipped", the reason on the
# lines after it, then "[  SKIPPED ] <name>".
SKIP = re.compile(r"^\S*:\d+: Skipped\n(.*?)^\[  SKIPPED \] ", re.S | re.M)


def main():
    log = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        print("no test has run in %s yet" % sys.argv[1], file=sys.stderr)
        return 1
    skipped = []
    # One block per test: "N/M Testing: <name>" up to the next one.
    for block in re.split(r"^\d+/\d+ Testing: ", text, flags=re.M)[1:]:
        name = block.split("\n", 1)[0].split("  #")[0].strip()
        if "Skip regular expression found in output" not in block:
            continue
        reasons = [" ".join(r.split()) for r in SKIP.findall(block)]
        skipped.append((name, "; ".join(r for r in reasons if r) or "no reason given"))
    if not skipped:
        print("No test was skipped.")
        return 0
    count = len(skipped)
    print("%d %s skipped, and why:" % (count, "test was" if count == 1 else "tests were"))
    for name, reason in skipped:
        print("  %s: %s" % (name, reason))
    return 0


if __name__ == "__main__":
    sys.exit(main())
