#!/usr/bin/env python3
"""Checks that the libraries keep to their layers.

The libraries and their dependencies are read from the `quorl_library` lines
of CMakeLists.txt (lowest first). The check fails when
- a library declares a dependency that is declared after it (CMake would
  drop it without a word) or that closes a cycle;
- a source or header includes a header of a library that is not among its
  declared dependencies, direct or transitive;
- a header forward-declares a class that only a library outside its
  dependencies defines (a pointer upward through the layers);
- a library reaches, through its declared dependencies, a library that a
  rule of scripts/layers.txt keeps it from (the data libraries start without
  the display stack and the sound output, for one).
- a library includes another library's private header: one in a `detail/`
  folder, which only the library that holds it (and its tests) may include.

Includes are read in both spellings ("…" and <…>, the top of the tree being
on the include path) and relative to the including file; forward
declarations also inside namespaces and in sources, and `extern` function
declarations of another library's functions; `target_link_libraries` lines
of CMakeLists.txt, cmake/ and the libraries' own .cmake files.

It also fails when a source of a library that uses the toolkit (outside
ui/color/) defines a constant of its own for one of the framework's
colour-role words (constexpr, const or #define): those are named once, by
graphics/raster/ColorRoles.h.

Known exceptions, each with its reason, are in scripts/layer-exceptions.txt as
"<file or library> <header, class or library>  # reason". An exception that no
longer occurs fails the check too, so that the list only shrinks.
"""

import os
import re
import sys

# The tree checked: this script's, or another one given as the first
# argument (the checker's own tests plant small trees).
ROOT = (os.path.abspath(sys.argv[1]) if __name__ == "__main__" and len(sys.argv) > 1
        else os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAYERS = os.path.join(ROOT, "scripts", "layers.txt")
EXCEPTIONS = os.path.join(ROOT, "scripts", "layer-exceptions.txt")
SOURCE_SUFFIXES = (".cpp", ".c", ".h", ".hpp", ".inc")
# Headers that only their own library may include live in folders of this name.
PRIVATE_FOLDER = "detail"
HEADER_SUFFIXES = (".h", ".hpp")
ROLES = os.path.join(ROOT, "graphics", "raster", "ColorRoles.h")
ROLE_ENTRY = re.compile(r"^\s*(kRole\w+)\s*=\s*0x([0-9a-fA-F]+),")
# `constexpr uint32_t kName = 0xf30000;`, also static, int32_t or a member.
ROLE_CONSTANT = re.compile(
    r"^\s*(?:static\s+)?(?:constexpr|const)\s+(?:uint32_t|int32_t|int|unsigned(?:\s+int)?)\s+"
    r"(\w+)\s*=\s*0[xX]([0-9a-fA-F]{5,6})[uU]?\s*;"
    r"|^\s*#\s*define\s+(\w+)\s+\(?0[xX]([0-9a-fA-F]{5,6})[uU]?\)?\s*(?://.*)?$")
# Masks and flags that happen to share a role's bits are no colours.
COLOUR_NAME = re.compile(r"Role|Colou?r|Background|Text|Edge|Hover|Selection|Caption|Panel|Title|"
                         r"Label|Separator|Knob|Arrow|Pressed|Rounding|Metric|Fill|Page|Note|Icon|"
                         r"Button|Item|Bubble|Help", re.I)
NOT_COLOUR_NAME = re.compile(r"Mask|Flag|Follows|IsContent|Shift")
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
# `class Name;` or `struct Name;`, at namespace scope (a nested
# `struct State;` names a member, not a class of another library).
FORWARD = re.compile(r"^\s*(?:class|struct)\s+([A-Za-z_]\w*)\s*;")
# `extern int Name(…);`: a function of another library declared by hand.
EXTERN_FUNCTION = re.compile(r'^\s*extern\s+(?!"C")[\w:<>,\s\*&]*?\b([A-Za-z_]\w*)\s*\(')
# A free function declared or defined at namespace scope in a header.
FUNCTION = re.compile(r"^\s*(?:inline\s+|static\s+)?[A-Za-z_][\w:<>,\*&\s]*[\s\*&]([A-Za-z_]\w*)\s*\([^;{]*\)\s*(?:const\s*)?[;{]")
NAMESPACE_OPEN = re.compile(r"^\s*(?:inline\s+)?namespace\b[^{;]*\{")
LINKS = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)")
# `class Name {`, `class Name : Base`, `class Name final`, on one line.
DEFINITION = re.compile(r"^(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?:[:{]|$)")


def namespace_scope(lines):
    """(line, number) of the lines at namespace scope: outside every class,
    function and other braces (namespaces are counted as no scope)."""
    stack = []
    for number, line in enumerate(lines, 1):
        code = re.sub(r"//.*", "", line)
        code = re.sub(r'"(?:\\.|[^"\\])*"', '""', code)
        if all(kind == "ns" for kind in stack):
            yield line, number
        opens_namespace = NAMESPACE_OPEN.match(code) is not None
        for char in code:
            if char == "{":
                stack.append("ns" if opens_namespace else "other")
                opens_namespace = False
            elif char == "}" and stack:
                stack.pop()


def is_private(path):
    """A header in a `detail/` folder is its library's own business: no other
    library includes it."""
    return PRIVATE_FOLDER in path.replace(os.sep, "/").split("/")[:-1]


def cmake_calls(text, command):
    """The argument lists of each call of `command`, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b%s\s*\(([^)]*)\)" % command, text):
        yield match.group(1).split()


def read_libraries():
    """[(name, folder, excluded subfolders, declared dependencies)], lowest first."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    libraries = []
    for args in cmake_calls(text, "quorl_library"):
        section, deps, excluded = None, [], []
        for word in args[2:]:
            if word in ("DEPS", "EXCLUDE"):
                section = word
            elif section == "DEPS":
                deps.append(word)
            elif section == "EXCLUDE":
                excluded.append(word)
        libraries.append((args[0], args[1], excluded, deps))
    return libraries


def read_layers():
    """[(libraries, libraries they must not reach)], from scripts/layers.txt."""
    rules = []
    with open(LAYERS, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                lower, _, upper = line.partition(":")
                rules.append((lower.split(), set(upper.split())))
    return rules


def read_exceptions():
    exceptions = set()
    if os.path.exists(EXCEPTIONS):
        with open(EXCEPTIONS, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    first, second = line.split()
                    exceptions.add((first, second))
    return exceptions


class Check:
    def __init__(self):
        self.libraries = read_libraries()
        self.by_name = {name: (folder, excluded) for name, folder, excluded, _ in self.libraries}
        self.exceptions = read_exceptions()
        self.used = set()
        self.failures = []
        self.reach = {}

    def fail(self, key, message):
        if key in self.exceptions:
            self.used.add(key)
        else:
            self.failures.append(message)

    def declared(self):
        """Fills self.reach: each library and everything it may use."""
        position = {name: index for index, (name, _, _, _) in enumerate(self.libraries)}
        for name, _, _, deps in self.libraries:
            reach = {name}
            for dep in deps:
                if dep not in position:
                    self.failures.append("CMakeLists.txt: %s depends on %s, which is no library" % (name, dep))
                elif position[dep] >= position[name]:
                    self.failures.append("CMakeLists.txt: %s depends on %s, which is declared after it"
                                         % (name, dep))
                else:
                    reach |= self.reach[dep]
            self.reach[name] = reach

    def owner(self, path):
        """The library whose folder holds `path` (relative to the top), or None."""
        best, best_len = None, -1
        for name, (folder, excluded) in self.by_name.items():
            if not path.startswith(folder + "/"):
                continue
            rest = path[len(folder) + 1:]
            if any(rest.startswith(sub + "/") for sub in excluded):
                continue
            if len(folder) > best_len:
                best, best_len = name, len(folder)
        return best

    def files(self):
        """(library, path relative to the top, lines) of every source and header."""
        result = []
        for name, folder, _, _ in self.libraries:
            for top, dirs, files in os.walk(os.path.join(ROOT, folder)):
                dirs.sort()
                for file in sorted(files):
                    if not file.endswith(SOURCE_SUFFIXES):
                        continue
                    path = os.path.relpath(os.path.join(top, file), ROOT)
                    if self.owner(path) != name:
                        continue
                    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                        result.append((name, path, f.readlines()))
        return result

    def rules(self):
        deps = {name: d for name, _, _, d in self.libraries}
        for lower, upper in read_layers():
            for name in sorted(set(lower) | upper):
                if name not in self.reach:
                    self.failures.append("scripts/layers.txt: %s is no library" % name)
            for name in lower:
                for dep in deps.get(name, []):
                    reached = self.reach.get(dep, set()) & upper
                    # A dependency of the same rule answers for itself.
                    if reached and (dep in upper or dep not in lower):
                        self.fail((name, dep), "CMakeLists.txt: %s depends on %s, which reaches %s "
                                  "(scripts/layers.txt)" % (name, dep, ", ".join(sorted(reached))))

    def includes(self, files):
        for name, path, lines in files:
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1) or match.group(2)
                # A relative spelling names the file beside the includer.
                beside = os.path.normpath(os.path.join(os.path.dirname(path), header))
                if header.startswith(".") or (
                        not self.owner(header) and os.path.exists(os.path.join(ROOT, beside))):
                    header = beside
                target = self.owner(header)
                if target is not None and target != name and is_private(header):
                    self.fail((path, header), "%s:%d: %s includes %s, a private header of %s"
                              % (path, number, name, header, target))
                    continue
                if target is None or target in self.reach[name]:
                    continue
                self.fail((path, header), "%s:%d: %s includes %s of %s, which it does not declare"
                          % (path, number, name, header, target))

    def forward_declarations(self, files):
        defined = {}
        for name, path, lines in files:
            if path.endswith(HEADER_SUFFIXES):
                for line in lines:
                    match = DEFINITION.match(line)
                    if match:
                        defined.setdefault(match.group(1), set()).add(name)
        functions = {}
        for name, path, lines in files:
            if path.endswith(HEADER_SUFFIXES):
                for line, _ in namespace_scope(lines):
                    match = FUNCTION.match(line)
                    if match and not line.lstrip().startswith(("return", "else", "if", "#")):
                        functions.setdefault(match.group(1), set()).add(name)
        for name, path, lines in files:
            for line, number in namespace_scope(lines):
                match = FORWARD.match(line)
                if match:
                    owners = defined.get(match.group(1))
                    what = "forward-declares"
                else:
                    match = EXTERN_FUNCTION.match(line)
                    owners = functions.get(match.group(1)) if match else None
                    what = "declares the function"
                if not match or not owners or owners & self.reach[name]:
                    continue
                self.fail((path, match.group(1)),
                          "%s:%d: %s %s %s of %s, which it does not declare"
                          % (path, number, name, what, match.group(1), ", ".join(sorted(owners))))

    def cmake_links(self):
        """target_link_libraries lines that give a library one it does not declare."""
        candidates = [os.path.join(ROOT, "CMakeLists.txt")]
        cmake_dir = os.path.join(ROOT, "cmake")
        if os.path.isdir(cmake_dir):
            candidates += [os.path.join(cmake_dir, f) for f in sorted(os.listdir(cmake_dir))
                           if f.endswith(".cmake")]
        for _, folder, _, _ in self.libraries:
            for top, dirs, files in os.walk(os.path.join(ROOT, folder)):
                dirs.sort()
                candidates += [os.path.join(top, f) for f in sorted(files) if f.endswith(".cmake")]
        for file in candidates:
            if not os.path.exists(file):
                continue
            path = os.path.relpath(file, ROOT)
            # A library's own .cmake file speaks of it as ${QUORL_TARGET}.
            own = self.owner(path)
            with open(file, encoding="utf-8") as f:
                text = re.sub(r"#[^\n]*", "", f.read())
            for match in LINKS.finditer(text):
                words = match.group(1).split()
                if not words:
                    continue
                target = own if words[0] == "${QUORL_TARGET}" and own else words[0]
                if target not in self.reach:
                    continue
                for word in words[1:]:
                    if word in self.reach and word not in self.reach[target]:
                        self.fail((target, word), "%s: %s is linked with %s, which it does not "
                                  "declare" % (path, target, word))

    def role_constants(self, files):
        if not os.path.exists(ROLES):
            return
        words = {}
        with open(ROLES, encoding="utf-8") as f:
            for line in f:
                match = ROLE_ENTRY.match(line)
                if match:
                    words[int(match.group(2), 16)] = match.group(1)
        for name, path, lines in files:
            # Libraries below the toolkit store role words as data of their own.
            if path.startswith("ui/color/") or "ui" not in self.reach[name]:
                continue
            for number, line in enumerate(lines, 1):
                match = ROLE_CONSTANT.match(line)
                if not match:
                    continue
                name = match.group(1) or match.group(3)
                value = int(match.group(2) or match.group(4), 16)
                if value not in words or not COLOUR_NAME.search(name) or NOT_COLOUR_NAME.search(name):
                    continue
                self.fail((path, name), "%s:%d: %s spells the colour role %s again: use the name from "
                          "graphics/raster/ColorRoles.h" % (path, number, name, words[value]))

    def run(self):
        self.declared()
        files = self.files()
        self.rules()
        self.includes(files)
        self.forward_declarations(files)
        self.cmake_links()
        self.role_constants(files)
        for first, second in sorted(self.exceptions - self.used):
            self.failures.append("%s: the exception for %s no longer occurs: remove it from %s"
                                 % (first, second, os.path.relpath(EXCEPTIONS, ROOT)))
        for failure in self.failures:
            print(failure)
        if self.failures:
            print("check-layers: %d break(s) of the layers" % len(self.failures))
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(Check().run())
