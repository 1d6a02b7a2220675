#!/usr/bin/python3
"""Gives every test of the tree a PascalCase name, and every reference to it the new name.

Usage: tools/pascal_test_names.py [--root DIR] [--dry-run | --check]
       tools/pascal_test_names.py --diff-check < UNIFIED_DIFF

The names renamed:
  - GoogleTest's suites and tests: TEST, TEST_F, TEST_P, TYPED_TEST, TYPED_TEST_P,
    GTEST_TEST, FRIEND_TEST, TYPED_TEST_SUITE(_P), REGISTER_TYPED_TEST_SUITE_P, and
    the instance names of INSTANTIATE_TEST_SUITE_P and INSTANTIATE_TYPED_TEST_SUITE_P,
    in the C++ files below tests/, bench/, fuzz/ and tools/;
  - ctest's own tests, add_test(NAME a.b_c) in the CMake files: each part between dots.
A name is made PascalCase by upper-casing its first letter and every letter after an
underscore, the underscore dropped ("fooBar" and "foo_bar" give "FooBar"); an
underscore before a digit stays ("within3_6Mm" gives "Within3_6Mm"), and so does the
"DISABLED_" prefix. A fixture named in lower case is renamed as a class in every
C++ file that holds one of its tests or defines it.

The references renamed, in every text file git tracks (every file below the root
without git): "Suite.test" (gtest filters, ctest regular expressions, messages),
"Instance/Suite", a ctest name whole, and, outside C++ files, a renamed test's bare
name when it holds a capital letter ("followsTheSwitch" in the README). A bare name
left in a C++ file, which may be code of the same spelling, is listed for a look.

The parameter names of parameterized tests come from their generators at run time
and are not rewritten: a generator that names cases after data ("bd_unit", a
netlist's file name) keeps them.

Running it again changes nothing. Options:
  --root DIR     the tree (default: the one this script lies in)
  --dry-run      print what would change, change nothing
  --check        change nothing; exit 1 naming every test name that is not PascalCase
  --diff-check   read a unified diff (git diff -U0) on standard input; exit 1 naming
                 every added line that declares a test whose name is not PascalCase
                 (scripts/check-format runs it on each commit)
Exit status: 0 done (or nothing to do), 1 names left to rename (--check, --diff-check),
2 bad usage.
"""

import os
import re
import subprocess
import sys

CPP_EXTENSIONS = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")
SOURCE_ROOTS = ("tests", "bench", "fuzz", "tools")

# Macros whose first two arguments are the suite and the test.
SUITE_AND_TEST = r"TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|GTEST_TEST|FRIEND_TEST"
DECLARATION = re.compile(r"\b(" + SUITE_AND_TEST + r")\s*\(\s*([A-Za-z_]\w*)\s*,\s*([A-Za-z_]\w*)\s*\)")
# Macros whose first argument is a suite.
SUITE_ONLY = re.compile(r"\b(TYPED_TEST_SUITE|TYPED_TEST_SUITE_P|REGISTER_TYPED_TEST_SUITE_P)\s*\(\s*([A-Za-z_]\w*)")
# REGISTER_TYPED_TEST_SUITE_P(Suite, test, test...) names the suite's tests too.
REGISTER = re.compile(r"\bREGISTER_TYPED_TEST_SUITE_P\s*\(([^)]*)\)")
# The instance name, then the suite.
INSTANCE = re.compile(
    r"\b(INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P)\s*\(\s*([A-Za-z_]\w*)\s*,\s*([A-Za-z_]\w*)"
)
CTEST = re.compile(r"\badd_test\s*\(\s*NAME\s+([A-Za-z_][\w.]*)")
FIXTURE_MACROS = {"TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "FRIEND_TEST"}


def pascal(name):
    """The PascalCase form of one identifier; PascalCase names come back unchanged."""
    prefix = ""
    if name.startswith("DISABLED_"):
        prefix, name = "DISABLED_", name[len("DISABLED_"):]
    pieces = re.split(r"_(?=[A-Za-z])", name)
    return prefix + "".join(piece[:1].upper() + piece[1:] for piece in pieces)


def pascal_ctest(name):
    return ".".join(pascal(part) for part in name.split("."))


def is_cpp(path):
    return path.endswith(CPP_EXTENSIONS)


def is_cmake(path):
    return os.path.basename(path) == "CMakeLists.txt" or path.endswith(".cmake")


def tracked_files(root):
    """Paths relative to root: git's tracked files, else every file below root."""
    try:
        listing = subprocess.run(
            ["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True
        ).stdout.decode("utf-8", "surrogateescape")
        return [path for path in listing.split("\0") if path]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, folders, files in os.walk(root):
            folders[:] = [f for f in folders if f not in (".git", "build")]
            found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
        return sorted(found)


def read_text(path):
    try:
        with open(path, "rb") as stream:
            data = stream.read()
        if b"\0" in data:
            return None
        return data.decode("utf-8")
    except (OSError, UnicodeDecodeError):
        return None


class Renames:
    """What the declarations ask to rename, found in one pass over the sources."""

    def __init__(self):
        self.tests = {}  # (suite, old test) -> new test
        self.suites = {}  # old suite -> new suite
        self.fixtures = set()  # old suites that are classes
        self.instances = {}  # old instance -> new instance
        self.ctests = {}  # old ctest name -> new
        self.pairs = set()  # every (suite, test) declared
        self.declarations = []  # (path, line, kind, old, new)

    def note(self, path, text, position, old, new, kind):
        line = text.count("\n", 0, position) + 1
        self.declarations.append((path, line, kind, old, new))

    def scan_cpp(self, path, text):
        for match in DECLARATION.finditer(text):
            macro, suite, test = match.groups()
            self.pairs.add((suite, test))
            if pascal(suite) != suite:
                self.suites[suite] = pascal(suite)
                if macro in FIXTURE_MACROS:
                    self.fixtures.add(suite)
                self.note(path, text, match.start(2), suite, pascal(suite), "suite")
            if pascal(test) != test:
                self.tests[(suite, test)] = pascal(test)
                self.note(path, text, match.start(3), test, pascal(test), "test")
        for match in SUITE_ONLY.finditer(text):
            suite = match.group(2)
            if pascal(suite) != suite:
                self.suites[suite] = pascal(suite)
                self.fixtures.add(suite)
                self.note(path, text, match.start(2), suite, pascal(suite), "suite")
        for match in REGISTER.finditer(text):
            names = [name.strip() for name in match.group(1).split(",")]
            for test in names[1:]:
                self.pairs.add((names[0], test))
                if re.fullmatch(r"[A-Za-z_]\w*", test) and pascal(test) != test:
                    self.tests[(names[0], test)] = pascal(test)
        for match in INSTANCE.finditer(text):
            instance, suite = match.group(2), match.group(3)
            if pascal(instance) != instance:
                self.instances[instance] = pascal(instance)
                self.note(path, text, match.start(2), instance, pascal(instance), "instance")
            if pascal(suite) != suite:
                self.suites[suite] = pascal(suite)
                self.fixtures.add(suite)

    def scan_cmake(self, path, text):
        for match in CTEST.finditer(text):
            name = match.group(1)
            if pascal_ctest(name) != name:
                self.ctests[name] = pascal_ctest(name)
                self.note(path, text, match.start(1), name, pascal_ctest(name), "ctest")

    def empty(self):
        return not (self.tests or self.suites or self.instances or self.ctests)


def replace_spans(text, spans):
    """The text with each (start, end, new) span replaced; spans may come in any order."""
    for start, end, new in sorted(spans, reverse=True):
        text = text[:start] + new + text[end:]
    return text


def rename_declarations(text, renames):
    """The C++ text with its own declarations renamed in place, the layout kept."""
    spans = []
    for match in DECLARATION.finditer(text):
        suite, test = match.group(2), match.group(3)
        if suite in renames.suites:
            spans.append((match.start(2), match.end(2), renames.suites[suite]))
        if (suite, test) in renames.tests:
            spans.append((match.start(3), match.end(3), renames.tests[(suite, test)]))
    for match in INSTANCE.finditer(text):
        if match.group(2) in renames.instances:
            spans.append((match.start(2), match.end(2), renames.instances[match.group(2)]))
    for match in REGISTER.finditer(text):
        names = list(re.finditer(r"[A-Za-z_]\w*", match.group(1)))
        if names:
            suite = names[0].group(0)
            for name in names[1:]:
                if (suite, name.group(0)) in renames.tests:
                    offset = match.start(1)
                    spans.append(
                        (offset + name.start(), offset + name.end(), renames.tests[(suite, name.group(0))])
                    )
    text = replace_spans(text, spans)
    # A fixture is a class: its definition and every use in this file.
    for old in renames.fixtures:
        text = re.sub(r"\b" + re.escape(old) + r"\b", renames.suites[old], text)
    return text


def rename_references(path, text, renames, bare_names, leftovers):
    """The text with every reference to a renamed test, suite, instance or ctest renamed."""
    if renames.tests or renames.suites:

        def qualified(match):
            suite, test = match.group(1), match.group(2)
            if (suite, test) not in renames.pairs:
                return match.group(0)
            return renames.suites.get(suite, suite) + "." + renames.tests.get((suite, test), test)

        text = re.sub(r"(?<![\w.])([A-Za-z_]\w*)\.([A-Za-z_]\w*)(?![\w])", qualified, text)
        # Filters that name a whole suite: "suite.*".
        for old, new in renames.suites.items():
            text = re.sub(r"(?<![\w.])" + re.escape(old) + r"(?=\.\*)", new, text)
    for old, new in renames.instances.items():
        text = re.sub(r"(?<![\w.])" + re.escape(old) + r"(?=/[A-Za-z_*])", new, text)
    for old, new in renames.ctests.items():
        text = re.sub(r"(?<![\w.])" + re.escape(old) + r"(?![\w.])", new, text)
    if is_cpp(path):
        for number, line in enumerate(text.split("\n"), 1):
            if DECLARATION.search(line):
                continue
            for word in re.findall(r"\b[a-z]\w*[A-Z]\w*\b", line):
                if word in bare_names:
                    leftovers.append("%s:%d: %s" % (path, number, word))
    elif bare_names:
        text = re.sub(
            r"(?<![\w.])([a-z]\w*[A-Z]\w*)(?![\w])",
            lambda match: bare_names.get(match.group(1), match.group(1)),
            text,
        )
    return text


def scan(root, files):
    renames = Renames()
    texts = {}
    for path in files:
        in_sources = path.split("/", 1)[0] in SOURCE_ROOTS
        if not ((is_cpp(path) and in_sources) or is_cmake(path)):
            continue
        text = read_text(os.path.join(root, path))
        if text is None:
            continue
        texts[path] = text
        if is_cpp(path):
            renames.scan_cpp(path, text)
        else:
            renames.scan_cmake(path, text)
    return renames


def fixture_files(root, files, renames):
    """C++ files that define one of the renamed fixtures, outside the scanned roots too."""
    if not renames.fixtures:
        return set()
    definition = re.compile(
        r"\b(?:class|struct)\s+(" + "|".join(re.escape(f) for f in renames.fixtures) + r")\b"
    )
    found = set()
    for path in files:
        if is_cpp(path):
            text = read_text(os.path.join(root, path))
            if text is not None and definition.search(text):
                found.add(path)
    return found


def rewrite(root, dry_run):
    files = tracked_files(root)
    renames = scan(root, files)
    if renames.empty():
        print("pascal_test_names: every test name is PascalCase; nothing to rename")
        return 0
    bare_names = {
        test: new for (_, test), new in renames.tests.items() if re.search(r"[A-Z]", test)
    }
    declaring = {path for path, _, _, _, _ in renames.declarations} | fixture_files(root, files, renames)
    changed = []
    leftovers = []
    for path in files:
        text = read_text(os.path.join(root, path))
        if text is None:
            continue
        new_text = text
        if path in declaring and is_cpp(path):
            new_text = rename_declarations(new_text, renames)
        new_text = rename_references(path, new_text, renames, bare_names, leftovers)
        if new_text != text:
            changed.append(path)
            if not dry_run:
                with open(os.path.join(root, path), "w", encoding="utf-8", newline="") as stream:
                    stream.write(new_text)
    for kind, table in (
        ("tests", renames.tests),
        ("suites", renames.suites),
        ("instances", renames.instances),
        ("ctest names", renames.ctests),
    ):
        if table:
            print("pascal_test_names: %d %s renamed" % (len(table), kind))
    for name, new in sorted(renames.ctests.items()):
        print("  %s -> %s" % (name, new))
    print(
        "pascal_test_names: %s %d files:" % ("would change" if dry_run else "changed", len(changed))
    )
    for path in changed:
        print("  " + path)
    if leftovers:
        print("pascal_test_names: a renamed test's bare name is still written in C++ here (code or a comment?):")
        for leftover in leftovers:
            print("  " + leftover)
    return 0


def check(root):
    renames = scan(root, tracked_files(root))
    for path, line, kind, old, new in renames.declarations:
        print("%s:%d: %s name %s is not PascalCase: %s" % (path, line, kind, old, new))
    if renames.declarations:
        print("pascal_test_names: tools/pascal_test_names.py renames them and their references", file=sys.stderr)
        return 1
    return 0


def diff_check(stream):
    """Names every test declared on an added line of a unified diff in other than PascalCase."""
    problems = []
    path = None
    added = []  # consecutive added lines: (line number, text)

    def flush():
        if not added or path is None:
            added.clear()
            return
        text = "\n".join(line for _, line in added)
        first = added[0][0]
        found = []
        if is_cpp(path):
            for match in DECLARATION.finditer(text):
                for group in (2, 3):
                    found.append((match.start(group), match.group(group), pascal(match.group(group))))
            for match in INSTANCE.finditer(text):
                found.append((match.start(2), match.group(2), pascal(match.group(2))))
            for match in SUITE_ONLY.finditer(text):
                found.append((match.start(2), match.group(2), pascal(match.group(2))))
        elif is_cmake(path):
            for match in CTEST.finditer(text):
                found.append((match.start(1), match.group(1), pascal_ctest(match.group(1))))
        for position, old, new in found:
            if old != new:
                line = first + text.count("\n", 0, position)
                problems.append("%s:%d: %s is not PascalCase (%s)" % (path, line, old, new))
        added.clear()

    number = 0
    for raw in stream:
        line = raw.rstrip("\n")
        if line.startswith("+++ "):
            flush()
            target = line[4:]
            path = target[2:] if target.startswith("b/") else None
        elif line.startswith("@@"):
            flush()
            match = re.match(r"@@ -\S+ \+(\d+)", line)
            number = int(match.group(1)) if match else 0
        elif line.startswith("+"):
            added.append((number, line[1:]))
            number += 1
        else:
            flush()
            if line.startswith(" "):
                number += 1
    flush()
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def main(arguments):
    if any(option in ("-h", "--help") for option in arguments):
        print(__doc__.strip())
        return 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    mode = "rewrite"
    index = 0
    while index < len(arguments):
        option = arguments[index]
        if option == "--root" and index + 1 < len(arguments):
            root = arguments[index + 1]
            index += 1
        elif option in ("--dry-run", "--check", "--diff-check") and mode == "rewrite":
            mode = option
        else:
            print("pascal_test_names: bad option: %s (see --help)" % option, file=sys.stderr)
            return 2
        index += 1
    if not os.path.isdir(root):
        print("pascal_test_names: no such folder: %s" % root, file=sys.stderr)
        return 2
    if mode == "--diff-check":
        return diff_check(sys.stdin)
    if mode == "--check":
        return check(root)
    return rewrite(root, mode == "--dry-run")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
