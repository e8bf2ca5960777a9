#!/usr/bin/env python3
"""Checks that the built libraries keep to their layers, from what the build
recorded rather than from the text of the sources.

    check-built-layers.py BUILD_FOLDER

The libraries, their folders and their declared dependencies are those the
configuration wrote to BUILD_FOLDER/quorl-libraries.txt (cmake/Quorl.cmake).
A library may use itself and what its declared dependencies reach,
transitively; its tests (the executable LIBRARY_tests) may use any library
they link, but the private files (those in a `detail/` folder) of their own
library only. The check fails when
- an object of a library was compiled from a header or an included source
  of a library outside that, or an object of a library or of its tests
  from a private header of another library (the compiler's dependency
  record: `ninja -t deps`, or the .d files where the build is not Ninja); a
  source of another library compiled into it counts the same;
- a library's archive or its tests' objects need a symbol defined in a
  private source or header (a `detail/` folder) of another library (`nm`,
  with the line record of the debug information): a private function
  declared by hand and called;
- a library's archive needs a symbol that only a library outside that
  defines (`nm`): a call through a declaration written by hand, a class
  forward-declared and used, an inline function of another library's header;
- the link graph CMake generated (`cmake --graphviz`) joins a library to one
  of ours outside its declared dependencies, whatever spelling the CMake
  line used;
- a library reaches, through that graph, a library that a rule of
  scripts/layers.txt keeps it from.
The declaration order, the cycles and the colour-role constants, which no
build records, stay with scripts/check-layers.py.
"""

import concurrent.futures
import functools
import os
import re
import subprocess
import sys

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
# Symbols an archive defines: strong ones and those of vague linkage
# (inline functions, template instances), which a user of a header emits
# itself; a symbol an archive needs is allowed where any library it may use
# defines it.
DEFINED_KINDS = set("TDBRGSCWVu")
EDGE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
NODE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"')


class Check:
    def __init__(self, build):
        self.build = build
        self.failures = []
        self.root, self.libraries = self.read_record()
        self.order = [name for name, _, _, _ in self.libraries]
        self.folders = {name: (folder, excluded) for name, folder, excluded, _ in self.libraries}
        self.deps = {name: deps for name, _, _, deps in self.libraries}
        self.reach = {name: self.closure(name, self.deps) for name in self.order}

    def fail(self, message):
        self.failures.append(message)

    def read_record(self):
        path = os.path.join(self.build, "quorl-libraries.txt")
        root, libraries = None, []
        with open(path, encoding="utf-8") as record:
            for line in record:
                line = line.rstrip("\n")
                if line.startswith("root|"):
                    root = line[5:]
                elif line:
                    name, folder, excluded, deps = (line.split("|") + ["", "", ""])[:4]
                    libraries.append((name, folder, [e for e in excluded.split(",") if e],
                                      [d for d in deps.split(",") if d]))
        if not root:
            raise SystemExit("check-built-layers: %s names no source folder" % path)
        return os.path.realpath(root), libraries

    @staticmethod
    def closure(name, edges):
        seen, todo = set(), list(edges.get(name, []))
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(edges.get(dep, []))
        return seen

    def owner(self, path):
        """The library whose folder holds `path` (absolute), or None."""
        real = os.path.realpath(path)
        if not real.startswith(self.root + "/") or real.startswith(self.build + "/"):
            return None
        rel = real[len(self.root) + 1:]
        best, best_len = None, -1
        for name, (folder, excluded) in self.folders.items():
            if not rel.startswith(folder + "/"):
                continue
            rest = rel[len(folder) + 1:]
            if any(rest.startswith(sub + "/") for sub in excluded):
                continue
            if len(folder) > best_len:
                best, best_len = name, len(folder)
        return best

    def allowed(self, user, used):
        return used is None or used == user or used in self.reach.get(user, ())

    # --- The headers and sources each object was compiled from.

    def object_dependencies(self):
        """{library: [(object, [paths])]} from the build's dependency record."""
        found = {name: [] for name in self.order}
        found.update({name + "_tests": [] for name in self.order})
        ninja_file = os.path.join(self.build, "build.ninja")
        if os.path.exists(ninja_file):
            # Each archive's objects as its rule lists them: objects of
            # another target (an object library) count for the archive.
            members = self.archive_members(ninja_file)
            text = subprocess.run(["ninja", "-C", self.build, "-t", "deps"], check=True,
                                  capture_output=True, text=True).stdout
            paths = None  # the dependencies of the object being read, when it counts
            for line in text.splitlines():
                if line and not line[0].isspace():
                    target = line.split(":", 1)[0]
                    libraries = [name for name in members.get(target)
                                 or [self.library_of_object(target)] if name]
                    paths = [] if libraries else None
                    for library in libraries:
                        found.setdefault(library, []).append((target, paths))
                elif line.strip() and paths is not None:
                    paths.append(os.path.join(self.build, line.strip()))
        else:
            for library in list(found):
                folder = os.path.join(self.build, "CMakeFiles", library + ".dir")
                for top, _, files in os.walk(folder):
                    for name in files:
                        if name.endswith(".d"):
                            path = os.path.join(top, name)
                            found[library].append((path, self.read_depfile(path)))
        return found

    def archive_members(self, ninja_file):
        """{object: [libraries whose archive holds it]} from the build rules."""
        with open(ninja_file, encoding="utf-8", errors="replace") as rules:
            text = rules.read().replace("$\n", " ")
        members = {}
        for line in text.splitlines():
            match = re.match(r"build (?:\S*/)?lib([\w.+-]+)\.a: \S+ (.*)", line)
            if not match or match.group(1) not in self.folders:
                continue
            for word in match.group(2).split(" |")[0].split():
                members.setdefault(word.replace("$ ", " "), []).append(match.group(1))
        return members

    def library_of_object(self, target):
        """The library, or LIBRARY_tests, whose target compiled the object."""
        match = re.match(r"(?:.*/)?CMakeFiles/([^/]+)\.dir/", target)
        if not match:
            return None
        return match.group(1) if self.tested(match.group(1)) else None

    def tested(self, user):
        """The library `user` is or tests, or None."""
        if user in self.folders:
            return user
        if user.endswith("_tests") and user[:-len("_tests")] in self.folders:
            return user[:-len("_tests")]
        return None

    def private(self, path):
        """Whether `path` (absolute) lies in a detail/ folder of its library."""
        rel = os.path.relpath(os.path.realpath(path), self.root)
        return "detail" in rel.split(os.sep)[:-1]

    def read_depfile(self, path):
        with open(path, encoding="utf-8", errors="replace") as depfile:
            text = depfile.read().replace("\\\n", " ")
        paths = []
        for rule in text.splitlines():
            if ":" not in rule:
                continue
            for word in rule.split(":", 1)[1].split():
                paths.append(word if os.path.isabs(word) else os.path.join(self.build, word))
        return paths

    def includes(self):
        for user, objects in self.object_dependencies().items():
            library = self.tested(user)
            told = set()
            for target, paths in objects:
                for path in paths:
                    used = self.owner(path)
                    rel = os.path.relpath(os.path.realpath(path), self.root)
                    if used and used != library and self.private(path):
                        key = ("private", rel)
                        if key not in told:
                            told.add(key)
                            self.fail("%s includes %s, a private header of %s (%s)"
                                      % (user, rel, used, os.path.basename(target)))
                        continue
                    if user != library or self.allowed(library, used):
                        continue
                    kind = "compiles the source" if rel.endswith((".cpp", ".c")) else "includes"
                    key = (kind, rel)
                    if key not in told:
                        told.add(key)
                        self.fail("%s %s %s of %s, outside its dependencies (%s)"
                                  % (user, kind, rel, used, os.path.basename(target)))

    # --- The symbols each archive needs and which archive defines them.

    def archive(self, library):
        path = os.path.join(self.build, "lib%s.a" % library)
        return path if os.path.exists(path) else None

    @staticmethod
    @functools.lru_cache(maxsize=None)
    def symbols(path, undefined):
        """[(kind, symbol)] of an archive or object; read once a check."""
        command = ["nm", "-g", "--no-sort"] + (["-u"] if undefined else ["--defined-only"]) + [path]
        text = subprocess.run(command, capture_output=True, text=True).stdout
        found = []
        for line in text.splitlines():
            parts = line.split()
            if len(parts) >= 2 and len(parts[-2]) == 1:
                found.append((parts[-2], parts[-1]))
        return found

    def calls(self):
        defined = {}
        for library in self.order:
            path = self.archive(library)
            if not path:
                continue
            for kind, symbol in self.symbols(path, False):
                if kind in DEFINED_KINDS:
                    defined.setdefault(symbol, set()).add(library)
        for library in self.order:
            path = self.archive(library)
            if not path:
                continue
            told = set()
            for kind, symbol in self.symbols(path, True):
                owners = defined.get(symbol)
                if not owners or library in owners or symbol in told:
                    continue
                if any(self.allowed(library, owner) for owner in owners):
                    continue
                told.add(symbol)
                self.fail("%s needs %s, defined by %s only, outside its dependencies"
                          % (library, self.demangle(symbol), ", ".join(sorted(owners))))

    # --- Symbols of another library's private sources and headers.

    def private_definitions(self):
        """{symbol: (library, file)} of the symbols each library defines in
        a file of its detail/ folders, as the debug line record places
        them. Only libraries that have such a folder are read, side by side
        (placing every symbol takes a while)."""
        readers = []
        for library in self.order:
            path = self.archive(library)
            if path and self.has_private_folder(library):
                readers.append((library, path))
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            texts = pool.map(lambda reader: subprocess.run(
                ["nm", "-g", "-l", "--no-sort", "--defined-only", reader[1]],
                capture_output=True, text=True).stdout, readers)
            found = {}
            for (library, _), text in zip(readers, texts):
                for line in text.splitlines():
                    parts = line.split("\t")
                    words = parts[0].split()
                    if len(parts) < 2 or len(words) < 2 or words[-2] not in DEFINED_KINDS:
                        continue
                    where = parts[1].rsplit(":", 1)[0]
                    if not os.path.isabs(where):
                        where = os.path.join(self.build, where)
                    where = self.in_tree(where)
                    if self.owner(where) == library and self.private(where):
                        found[words[-1]] = (library, os.path.relpath(os.path.realpath(where),
                                                                     self.root))
        return found

    def in_tree(self, path):
        """`path` as a file of this tree. An object the compiler cache
        served was compiled in another clone, and its debug records name
        that clone's files: the same file here is the one whose path ends
        the same way."""
        path = os.path.normpath(path)
        if os.path.relpath(path, self.root).split(os.sep)[0] != "..":
            return path
        parts = path.split(os.sep)
        for start in range(1, len(parts)):
            here = os.path.join(self.root, *parts[start:])
            if os.path.isfile(here):
                return here
        return path

    def has_private_folder(self, library):
        folder, excluded = self.folders[library]
        top = os.path.join(self.root, folder)
        for here, dirs, _ in os.walk(top):
            rel = os.path.relpath(here, top)
            if rel != "." and rel.split(os.sep)[0] in excluded:
                dirs[:] = []
            elif os.path.basename(here) == "detail":
                return True
        return False

    def test_objects(self, user):
        folder = os.path.join(self.build, "CMakeFiles", user + ".dir")
        for top, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith(".o"):
                    yield os.path.join(top, name)

    def private_calls(self):
        private = self.private_definitions()
        if not private:
            return
        users = [(name, [self.archive(name)] if self.archive(name) else []) for name in self.order]
        users += [(name + "_tests", list(self.test_objects(name + "_tests")))
                  for name in self.order]
        for user, paths in users:
            library = self.tested(user)
            defined, needed = set(), []
            for path in paths:
                for kind, symbol in self.symbols(path, False):
                    if kind in DEFINED_KINDS:
                        defined.add(symbol)
                needed.extend(symbol for _, symbol in self.symbols(path, True))
            told = set()
            for symbol in needed:
                owner = private.get(symbol)
                if not owner or owner[0] == library or symbol in defined or symbol in told:
                    continue
                told.add(symbol)
                self.fail("%s needs %s, defined in %s, a private file of %s"
                          % (user, self.demangle(symbol), owner[1], owner[0]))

    @staticmethod
    def demangle(symbol):
        try:
            return subprocess.run(["c++filt", symbol], capture_output=True,
                                  text=True).stdout.strip() or symbol
        except OSError:
            return symbol

    # --- The link graph CMake made.

    def link_graph(self):
        folder = os.path.join(self.build, "layers-graph")
        os.makedirs(folder, exist_ok=True)
        dot = os.path.join(folder, "links.dot")
        subprocess.run(["cmake", "--graphviz=" + dot, "."], cwd=self.build, check=True,
                       capture_output=True)
        names, edges = {}, {}
        with open(dot, encoding="utf-8") as graph:
            for line in graph:
                node = NODE.match(line)
                if node:
                    names[node.group(1)] = node.group(2)
                    continue
                edge = EDGE.match(line)
                if edge:
                    edges.setdefault(edge.group(1), []).append(edge.group(2))
        links = {}
        for source, targets in edges.items():
            links.setdefault(names.get(source, source), []).extend(
                names.get(target, target) for target in targets)
        return links

    def links(self, graph):
        for library in self.order:
            for used in graph.get(library, []):
                if used in self.folders and not self.allowed(library, used):
                    self.fail("%s links %s, outside its dependencies" % (library, used))

    def rules(self, graph):
        path = os.path.join(self.root, "scripts", "layers.txt")
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as layers:
            for line in layers:
                line = line.split("#", 1)[0].strip()
                if ":" not in line:
                    continue
                left, right = line.split(":", 1)
                for library in left.split():
                    reached = self.closure(library, graph) | self.reach.get(library, set())
                    for barred in right.split():
                        if barred in reached:
                            self.fail("%s reaches %s, which scripts/layers.txt keeps it from"
                                      % (library, barred))

    def run(self):
        self.includes()
        self.calls()
        self.private_calls()
        graph = self.link_graph()
        self.links(graph)
        self.rules(graph)
        for message in self.failures:
            print(message)
        if self.failures:
            print("check-built-layers: %d break(s) of the layers" % len(self.failures))
            return 1
        return 0


if __name__ == "__main__":
    if not BUILD:
        raise SystemExit(__doc__)
    sys.exit(Check(os.path.realpath(BUILD)).run())
