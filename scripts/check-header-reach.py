#!/usr/bin/env python3
"""Every header of the program's libraries is part of the program.

A header counts as reached when the program's include graph gets to it:
from app/, through every reached header and its implementation (the .cpp of
the same name, the .cpp files of its folder that have no header of their
own and include it, and any .cpp that includes it and defines a member of a
class or a function it declares). Headers of music/views/ also count when
test support (tests/*/support/) includes them. The rest must be listed, one
a line with the reason, in scripts/unreached-headers.txt:

    path/to/Header.h: why nothing in the program includes it

Exit 0 when every header is reached or listed and every listed header still
exists and is unreached; 1 otherwise, with one line per problem.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTED = os.path.join(ROOT, "scripts", "unreached-headers.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def sources():
    found = []
    for top in os.listdir(ROOT):
        if top.startswith(".") or top.startswith("build") or top in ("tests", "bench", "fuzz"):
            continue
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            found += [rel(os.path.join(folder, f)) for f in files if f.endswith((".h", ".cpp"))]
    return set(found)


def includes(path, cache={}):
    if path not in cache:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        here = os.path.dirname(path)
        out = []
        for name in INCLUDE.findall(text):
            for candidate in (name, os.path.normpath(os.path.join(here, name))):
                if os.path.exists(os.path.join(ROOT, candidate)):
                    out.append(candidate.replace(os.sep, "/"))
                    break
        cache[path] = out
    return cache[path]


CLASS = re.compile(r"^(?:class|struct)\s+(\w+)\s*(?:final\s*)?[:{]", re.M)
# A free function declared at the start of a header line: "type Name(...);"
DECLARED = re.compile(r"^[A-Za-z_][\w:<>,*& ]*?[\s*&](\w+)\([^;{]*\)\s*(?:const\s*)?;", re.M)
# A definition at the start of a source line: "type Class::Name(" or "type Name(".
MEMBER = re.compile(r"^[A-Za-z_][\w:<>,*& ]*?\b(\w+)::~?\w+\(", re.M)
FREE = re.compile(r"^[A-Za-z_][\w:<>,*& ]*?[\s*&](\w+)\([^;]*$", re.M)


def text_of(path, cache={}):
    if path not in cache:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            cache[path] = f.read()
    return cache[path]


def main():
    files = sources()
    # Implementation files of each header: the source of the same name; the
    # sources of its folder with no header of their own that include it; and
    # any source that defines a member of a class, or a function, the header
    # declares (a class may be implemented over several sources).
    implementations = {}
    declared_by = {}
    for header in (f for f in files if f.endswith(".h")):
        text = text_of(header)
        for name in CLASS.findall(text) + DECLARED.findall(text):
            declared_by.setdefault(name, set()).add(header)
    for cpp in (f for f in files if f.endswith(".cpp")):
        own = cpp[:-4] + ".h"
        if own in files:
            implementations.setdefault(own, []).append(cpp)
        else:
            folder = os.path.dirname(cpp)
            for header in includes(cpp):
                if os.path.dirname(header) == folder:
                    implementations.setdefault(header, []).append(cpp)
        text = text_of(cpp)
        included = set(includes(cpp))
        for name in set(MEMBER.findall(text) + FREE.findall(text)):
            for header in declared_by.get(name, ()):
                if header in included and header != own:
                    implementations.setdefault(header, []).append(cpp)

    def closure(roots):
        seen, stack = set(), list(roots)
        while stack:
            path = stack.pop()
            if path in seen:
                continue
            seen.add(path)
            stack += includes(path)
            stack += implementations.get(path, [])
        return seen

    reached = closure(f for f in files if f.startswith("app/"))
    support = []
    for folder, _, names in os.walk(os.path.join(ROOT, "tests")):
        if os.path.basename(folder) == "support":
            support += [rel(os.path.join(folder, n)) for n in names if n.endswith((".h", ".cpp"))]
    by_support = closure(support)

    listed = {}
    if os.path.exists(LISTED):
        with open(LISTED, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                path, _, reason = line.partition(":")
                if not reason.strip():
                    print(f"{rel(LISTED)}:{number}: {path} is listed without a reason")
                listed[path.strip()] = number

    problems = 0
    for header in sorted(f for f in files if f.endswith(".h")):
        ok = header in reached or (header.startswith("music/views/") and header in by_support)
        if not ok and header not in listed:
            print(f"{header}: not reached from app/ and not listed in {rel(LISTED)}")
            problems += 1
        if ok and header in listed:
            print(f"{rel(LISTED)}:{listed[header]}: {header} is reached now: take it off the list")
            problems += 1
    for path, number in listed.items():
        if path not in files:
            print(f"{rel(LISTED)}:{number}: {path} does not exist")
            problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
