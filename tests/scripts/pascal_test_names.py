#!/usr/bin/python3
"""tools/pascal_test_names.py on a small tree of its own: every kind of declaration
and reference it renames, what it must leave alone, a second run that changes
nothing, and --check and --diff-check before and after."""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "pascal_test_names.py")

# (path, text before, text after the rename)
FILES = [
    (
        "tests/unit/FooTest.cpp",
        """#include <gtest/gtest.h>
namespace {
class barFixture : public testing::Test
{
};
bool readsTheHeader() { return true; }
struct Config { int readsTheHeader; } config;
} // namespace
TEST(Foo, readsTheHeader) { EXPECT_TRUE(readsTheHeader()); }
TEST(Foo,
     keepsItsLayout)
{
}
TEST(Foo, AlreadyPascal) {}
TEST(Foo, within3_6Mm) {}
TEST(Foo, DISABLED_slowOne) {}
TEST(Foo, snake_case_name) {}
TEST_F(barFixture, AlsoPascal) {}
class Baz : public testing::TestWithParam<int>
{
};
TEST_P(Baz, runsWhole) {}
INSTANTIATE_TEST_SUITE_P(unit, Baz, testing::Values(1, 2));
const char* filter = "--gtest_filter=Foo.readsTheHeader:Foo.AlreadyPascal";
int member = config.readsTheHeader;
""",
        """#include <gtest/gtest.h>
namespace {
class BarFixture : public testing::Test
{
};
bool readsTheHeader() { return true; }
struct Config { int readsTheHeader; } config;
} // namespace
TEST(Foo, ReadsTheHeader) { EXPECT_TRUE(readsTheHeader()); }
TEST(Foo,
     KeepsItsLayout)
{
}
TEST(Foo, AlreadyPascal) {}
TEST(Foo, Within3_6Mm) {}
TEST(Foo, DISABLED_SlowOne) {}
TEST(Foo, SnakeCaseName) {}
TEST_F(BarFixture, AlsoPascal) {}
class Baz : public testing::TestWithParam<int>
{
};
TEST_P(Baz, RunsWhole) {}
INSTANTIATE_TEST_SUITE_P(Unit, Baz, testing::Values(1, 2));
const char* filter = "--gtest_filter=Foo.ReadsTheHeader:Foo.AlreadyPascal";
int member = config.readsTheHeader;
""",
    ),
    (
        "tests/CMakeLists.txt",
        """kestrum_add_test(unit LONG "unit/Baz.*")
add_test(NAME scripts.some_check COMMAND true)
add_test(NAME Scripts.AlreadyPascal COMMAND true)
set_tests_properties(scripts.some_check Scripts.AlreadyPascal PROPERTIES LABELS scripts)
""",
        """kestrum_add_test(unit LONG "Unit/Baz.*")
add_test(NAME Scripts.SomeCheck COMMAND true)
add_test(NAME Scripts.AlreadyPascal COMMAND true)
set_tests_properties(Scripts.SomeCheck Scripts.AlreadyPascal PROPERTIES LABELS scripts)
""",
    ),
    (
        "README.md",
        """Run `ctest -R Foo.readsTheHeader`, or see keepsItsLayout and runsWhole;
the folder tests/unit and scripts.some_check; a sentence ends in Foo. readsTheHeader
is a word of its own there, and thisIsNoTest stays.
""",
        """Run `ctest -R Foo.ReadsTheHeader`, or see KeepsItsLayout and RunsWhole;
the folder tests/unit and Scripts.SomeCheck; a sentence ends in Foo. ReadsTheHeader
is a word of its own there, and thisIsNoTest stays.
""",
    ),
    (
        "engine/Code.cpp",
        "int keepsItsLayout = 0; // code outside the test folders keeps its names\n",
        "int keepsItsLayout = 0; // code outside the test folders keeps its names\n",
    ),
]


def run(arguments, stdin=None):
    return subprocess.run(
        [sys.executable, TOOL] + arguments, input=stdin, capture_output=True, text=True
    )


def fail(text, result=None):
    print("pascal_test_names: " + text, file=sys.stderr)
    if result is not None:
        print(result.stdout + result.stderr, file=sys.stderr)
    sys.exit(1)


def tree_check(root):
    with tempfile.TemporaryDirectory() as scratch:
        for path, before, _ in FILES:
            os.makedirs(os.path.dirname(os.path.join(scratch, path)), exist_ok=True)
            with open(os.path.join(scratch, path), "w") as stream:
                stream.write(before)

        result = run(["--root", scratch, "--check"])
        if result.returncode != 1 or "FooTest.cpp:9: test name readsTheHeader" not in result.stdout:
            fail("--check does not name a lowerCamel test by file and line", result)

        result = run(["--root", scratch])
        if result.returncode != 0:
            fail("the rename failed", result)
        if "tests/unit/FooTest.cpp:6: readsTheHeader" not in result.stdout:
            fail("a bare name left in C++ code is not listed for a look", result)
        for path, _, after in FILES:
            with open(os.path.join(scratch, path)) as stream:
                text = stream.read()
            if text != after:
                fail("%s after the rename:\n%s" % (path, text))

        result = run(["--root", scratch])
        if "nothing to rename" not in result.stdout or "changed" in result.stdout:
            fail("a second run changed something", result)
        result = run(["--root", scratch, "--check"])
        if result.returncode != 0 or result.stdout:
            fail("--check refuses the renamed tree", result)


# (added lines of a diff, what --diff-check must say: None when it passes)
DIFFS = [
    ("+TEST(Foo, NewOne)\n", None),
    ("+TEST(Foo, newOne)\n", "tests/unit/FooTest.cpp:12: newOne is not PascalCase (NewOne)"),
    ("+TEST_F(Foo,\n+       newOne)\n", "tests/unit/FooTest.cpp:13: newOne is not PascalCase (NewOne)"),
    ("+INSTANTIATE_TEST_SUITE_P(unit, Baz, testing::Values(1));\n", "FooTest.cpp:12: unit is not PascalCase (Unit)"),
    ("+TEST(lowerSuite, Fine)\n", "FooTest.cpp:12: lowerSuite is not PascalCase (LowerSuite)"),
    ("+int newOne = 0; // TEST is a word here\n", None),
]


def diff_check():
    for added, expected in DIFFS:
        diff = (
            "diff --git a/tests/unit/FooTest.cpp b/tests/unit/FooTest.cpp\n"
            "--- a/tests/unit/FooTest.cpp\n+++ b/tests/unit/FooTest.cpp\n"
            "@@ -10,0 +11 @@\n+// a line before\n-removed\n@@ -20,0 +12,2 @@\n" + added
        )
        result = run(["--diff-check"], diff)
        if expected is None and result.returncode != 0:
            fail("--diff-check refuses %r" % added, result)
        if expected is not None and (result.returncode != 1 or expected not in result.stdout):
            fail("--diff-check does not say %r for %r" % (expected, added), result)
    cmake = "--- a/tests/CMakeLists.txt\n+++ b/tests/CMakeLists.txt\n@@ -1,0 +5 @@\n+add_test(NAME scripts.new_check COMMAND true)\n"
    result = run(["--diff-check"], cmake)
    if result.returncode != 1 or "tests/CMakeLists.txt:5: scripts.new_check is not PascalCase" not in result.stdout:
        fail("--diff-check passes a ctest name in snake case", result)


tree_check(ROOT)
diff_check()
print("pascal_test_names: passed")
