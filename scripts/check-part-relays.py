#!/usr/bin/env python3
"""No part of the browser window reaches another part through the window.

The window's parts (its members held by std::unique_ptr: the file panels,
the folder changes, the navigation bars, the folder tree) each reach the
window through a host interface the window implements. A host method whose
body only passes the call on to another part is a relay: the part should
be given that other part (a narrow interface of it), or observe the folder
model, instead of asking the window.

A body is a relay when each of its statements, after an optional "return"
and an optional "if (...)" guard that tests only parts, is a call on a part
("files_->Name(...)") or a call of a window method whose own body is a
relay. The window's methods are read from its header (inline bodies) and
from the sources of its folder ("Type BrowserWindow::Name(...) {").

Usage: check-part-relays.py [ROOT]   (the tree; default: this checkout;
the checker's own tests plant small trees)

Exit 0 when no host method is a relay; 1 otherwise, one line per relay.
"""
import os
import re
import sys

ROOT = (os.path.abspath(sys.argv[1]) if len(sys.argv) > 1
        else os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDER = "filemanager/browser"
WINDOW = "BrowserWindow"

PURE = re.compile(r"virtual\s[^;{}]*?\b(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?=\s*0\s*;")
PART = re.compile(r"std::unique_ptr<\s*[\w:]+\s*>\s+(\w+)\s*;")
# The start of a method's definition in a source: "... BrowserWindow::Name(".
DEFINED = re.compile(r"^[^\n;{}()]*?\b" + WINDOW + r"::(\w+)\s*\(", re.M)
# The start of an inline method in the class body: "... Name(...) ... {".
INLINE = re.compile(r"(?:^|[;{}])\s*(?:[\w:<>,*&~]+\s+)*?[*&]?\s*(\w+)\s*\(")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    # String and character literals hold no code.
    return re.sub(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', '""', text)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return strip_comments(f.read())


def matching(text, start, open_char, close_char):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def class_body(text, name):
    """The text between the braces of `class name ... {`, or None."""
    match = re.search(r"\b(?:class|struct)\s+" + name + r"\b[^;{]*\{", text)
    if not match:
        return None, None
    end = matching(text, match.end() - 1, "{", "}")
    return text[match.start():match.end()], text[match.end():end - 1]


def body_after(text, index):
    """The body of the function whose parameter list opens at `index`: the
    text inside its braces, or None for a declaration."""
    close = matching(text, index, "(", ")")
    rest = text[close:]
    head = re.match(r"[^;{}]*", rest).group(0)
    if close + len(head) >= len(text) or text[close + len(head)] != "{":
        return None
    start = close + len(head)
    return text[start + 1:matching(text, start, "{", "}") - 1]


def statements(body):
    """The top-level statements of a body (a braced block counts as one)."""
    out, depth, current = [], 0, ""
    for char in body:
        current += char
        if char in "({[":
            depth += 1
        elif char in ")}]":
            depth -= 1
            if depth == 0 and char == "}" and current.strip().endswith("}"):
                if re.match(r"\s*(?:if|for|while)\b", current) is None:
                    out.append(current.strip())
                    current = ""
        elif char == ";" and depth == 0:
            out.append(current.strip()[:-1].strip())
            current = ""
    if current.strip():
        out.append(current.strip())
    return [s for s in out if s]


def is_call(text, callee):
    """Whether `text` is one call whose callee matches `callee` (a regex):
    the callee, one argument list, and nothing after."""
    match = re.match(r"\s*(" + callee + r")\s*\(", text)
    if not match:
        return None
    end = matching(text, match.end() - 1, "(", ")")
    return match.group(1) if not text[end:].strip() else None


class Window:
    def __init__(self, root):
        self.hosts = {}       # host method name -> the interfaces declaring it
        self.parts = set()    # the window's part members
        self.methods = {}     # window method name -> [(where, body)]
        folder = os.path.join(root, FOLDER)
        if not os.path.isdir(folder):
            return
        texts = {}
        for name in sorted(os.listdir(folder)):
            if name.endswith((".h", ".cpp")):
                texts[name] = read(os.path.join(folder, name))
        header = texts.get(WINDOW + ".h", "")
        head, body = class_body(header, WINDOW)
        if body is None:
            return
        bases = re.findall(r"(?:public|private|protected)\s+(\w+)", head)
        for base in bases:
            for text in texts.values():
                _, base_body = class_body(text, base)
                if base_body is not None:
                    for method in PURE.findall(base_body):
                        self.hosts.setdefault(method, []).append(base)
                    break
        self.parts = set(PART.findall(body))
        for match in INLINE.finditer(body):
            method = match.group(1)
            found = body_after(body, match.end() - 1)
            if found is not None:
                self.methods.setdefault(method, []).append((WINDOW + ".h", found))
        for name, text in texts.items():
            for match in DEFINED.finditer(text):
                found = body_after(text, match.end() - 1)
                if found is not None:
                    self.methods.setdefault(match.group(1), []).append((name, found))

    def relay_target(self, body, seen=()):
        """The part a body only passes its call on to, or None."""
        parts = "|".join(sorted(self.parts)) or r"(?!)"
        part_call = r"(?:" + parts + r")\s*(?:->|\.)\s*\w+"
        targets = set()
        found = statements(body)
        if not found:
            return None
        for statement in found:
            statement = re.sub(r"^return\b", "", statement).strip()
            guard = re.match(r"if\s*\(", statement)
            if guard:
                end = matching(statement, guard.end() - 1, "(", ")")
                condition = statement[guard.end():end - 1]
                # A guard that tests only parts (their presence or a question
                # put to them).
                leftover = re.sub(part_call + r"\s*\([^()]*\)", " ", condition)
                leftover = re.sub(r"\b(?:" + parts + r")\b", " ", leftover)
                if re.search(r"\w", leftover):
                    return None
                statement = statement[end:].strip()
            callee = is_call(statement, part_call)
            if callee:
                targets.add(re.match(r"\w+", callee).group(0))
                continue
            callee = is_call(statement, r"\w+")
            if not callee or callee in seen or callee not in self.methods:
                return None
            inner = [self.relay_target(b, seen + (callee,)) for _, b in self.methods[callee]]
            if not inner or None in inner:
                return None
            targets.update(inner)
        return ", ".join(sorted(targets)) if targets else None


def main():
    window = Window(ROOT)
    problems = []
    for method, interfaces in sorted(window.hosts.items()):
        for where, body in window.methods.get(method, []):
            target = window.relay_target(body)
            if target:
                problems.append(
                    "%s/%s: %s (of %s) only passes the call on to %s; give the part what it "
                    "needs instead" % (FOLDER, where, method, ", ".join(interfaces), target))
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
