#!/usr/bin/env python3
"""Checks that every text of the programs that the manual pages and the
guides (Linux's and Windows') quote is one the programs print, to the
letter: the texts between « and » (outside examples and code, where only
what the user types is quoted), and the menu lines the manual pages show. Each must
stand in a string of the programs' own sources, where the programs keep
their texts.

Usage: check_quoted_texts.py SOURCE-DIR
"""
import glob
import os
import re
import sys

# Quoted words that are not the programs' but Windows' own, named in the
# guide as the user sees them there.
OTHERS = {"Extraer todo", "Más información", "Ejecutar de todas formas", "UTF-8 con BOM",
          "Guardar como", "Solo lectura", "Terminal", "Abrir en una terminal",
          "is not in the sudoers file", "Expulsar"}


def program_strings(top):
    """The string literals of the programs' sources (tests left out), with
    literals that follow each other joined, as the compiler joins them."""
    strings = []
    paths = [path for pattern in ("*.cpp", "*.h", "*.def")
             for path in glob.glob(os.path.join(top, "*", pattern))]
    for path in paths:
        if path.endswith("_test.cpp") or os.sep + "testing" + os.sep in path:
            continue
        if os.sep + "fuzz" + os.sep in path:
            continue
        with open(path, encoding="utf-8") as f:
            code = f.read()
        for run in re.findall(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', code):
            text = "".join(re.findall(r'"((?:[^"\\\n]|\\.)*)"', run))
            strings.append(text.replace("\\n", "\n").replace('\\"', '"'))
    return strings


def quoted_in_guide(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)  # examples
    text = re.sub(r"`[^`]*`", "", text)  # commands, and lines shown with a placeholder
    return [" ".join(q.split()) for q in re.findall(r"«(.*?)»", text, flags=re.S)]


def quoted_in_page(path):
    with open(path, encoding="utf-8") as f:
        page = f.read()
    page = re.sub(r"^\.nf$.*?^\.fi$", "", page, flags=re.S | re.M)  # examples
    page = page.replace("\\~", " ").replace("\\-", "-")
    quotes = [" ".join(q.split()) for q in re.findall(r"«(.*?)»", page, flags=re.S)]
    # The menu as the page shows it: ".B 3 - BUSQUEDA DE UN PRODUCTO".
    quotes += re.findall(r"^\.B (\d(?:\.| -) .*)$", page, flags=re.M)
    return quotes


def main():
    top = os.path.abspath(sys.argv[1])
    strings = program_strings(top)
    flat = [" ".join(s.split()) for s in strings]
    checked, missing = 0, []
    sources = [os.path.join(top, "LEEME.md"), os.path.join(top, "windows", "LEEME.txt")]
    sources += sorted(glob.glob(os.path.join(top, "man", "*.1")))
    for path in sources:
        quotes = quoted_in_page(path) if path.endswith(".1") else quoted_in_guide(path)
        for quote in quotes:
            if quote in OTHERS:
                continue
            checked += 1
            if not any(quote in s for s in flat):
                missing.append("%s: «%s»" % (os.path.relpath(path, top), quote))
    for m in missing:
        print("quoted, but no program prints it: " + m, file=sys.stderr)
    print("%d quoted texts checked, %d not printed by any program" % (checked, len(missing)))
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
