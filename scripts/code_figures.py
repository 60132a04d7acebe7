#!/usr/bin/env python3
"""The figures a clean-up is planned by: the classes with the most data
members and the longest functions of the C++ sources below a folder.

    scripts/code_figures.py [FOLDER] [--most N]

A reading of the text, not of the compiler: it relies on the house layout
(a function's body opens and closes at column 0, as clang-format leaves it).
Tests, benchmarks and build trees are left out."""

import argparse
import os
import re
import sys

SKIP = {"tests", "bench", ".git"}


def sources(top, endings):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(endings):
                yield os.path.join(folder, name)


def code_of(text):
    """The text with comments and string literals blanked, lines kept."""
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def without_templates(statement):
    while True:
        shorter = re.sub(r"<[^<>]*>", "", statement)
        if shorter == statement:
            return statement
        statement = shorter


def data_members(body):
    """The non-static data members declared at the top level of a class body."""
    count = 0
    statement = ""
    i = 0
    while i < len(body):
        c = body[i]
        if c == "{":
            depth, j = 1, i + 1
            while j < len(body) and depth:
                depth += {"{": 1, "}": -1}.get(body[j], 0)
                j += 1
            head = without_templates(statement).strip()
            inside_parens = head.count("(") > head.count(")")  # a braced default argument
            if not inside_parens and ("(" in head or re.match(r"(class|struct|enum|union|namespace)\b", head)):
                # An inline function, or a nested type up to its ';'.
                if re.match(r"(class|struct|enum|union)\b", head):
                    while j < len(body) and body[j] != ";":
                        j += 1
                    j += 1
                statement = ""
                i = j
                continue
            statement += "{}"  # a braced initialiser
            i = j
            continue
        if c == ";":
            s = re.sub(r"\b(public|protected|private|signals|public slots|private slots)\s*:", "", statement).strip()
            s = re.sub(r"^Q_\w+(\([^)]*\))?", "", s).strip()
            plain = without_templates(s)
            if s and not re.match(r"(using|friend|typedef|static|enum|class|struct|template)\b", s) \
                    and "(" not in plain.split("=")[0] and "operator" not in plain:
                count += 1
            statement = ""
        else:
            statement += c
        i += 1
    return count


def classes(path):
    code = code_of(open(path, encoding="utf-8", errors="replace").read())
    for m in re.finditer(r"\b(class|struct)\s+(\w+)\s*(final\s*)?(:[^;{]*)?\{", code):
        depth, j = 1, m.end()
        while j < len(code) and depth:
            depth += {"{": 1, "}": -1}.get(code[j], 0)
            j += 1
        yield m.group(2), data_members(code[m.end():j - 1])


def functions(path):
    lines = code_of(open(path, encoding="utf-8", errors="replace").read()).split("\n")
    start = None
    for n, line in enumerate(lines):
        if line == "{" and n > 0:
            first = n - 1
            while first > 0 and lines[first - 1].strip() and not lines[first - 1].rstrip().endswith(("}", ";", "{")) \
                    and lines[first - 1][:1] not in ("#", ""):
                first -= 1
            if "(" in " ".join(lines[first:n]):
                start = first
                name = re.search(r"([\w:~]+)\s*\(", " ".join(lines[first:n]))
        elif line.startswith("}") and start is not None:
            yield (name.group(1) if name else "?"), start + 1, n + 1
            start = None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", default=".")
    parser.add_argument("--most", type=int, default=10)
    args = parser.parse_args()
    top = os.path.abspath(args.folder)
    found = []
    for path in sources(top, (".h",)):
        found += [(n, name, os.path.relpath(path, top)) for name, n in classes(path)]
    found.sort(key=lambda x: (-x[0], x[1]))
    print("Data members, most first:")
    for n, name, path in found[:args.most]:
        print(f"  {n:3}  {name}  ({path})")
    lengths = []
    for path in sources(top, (".cpp",)):
        lengths += [(end - begin + 1, name, os.path.relpath(path, top), begin) for name, begin, end in functions(path)]
    lengths.sort(key=lambda x: (-x[0], x[2], x[3]))
    print("Longest functions, lines:")
    for n, name, path, begin in lengths[:args.most]:
        print(f"  {n:4}  {name}  ({path}:{begin})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
