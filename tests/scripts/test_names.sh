#!/usr/bin/env bash
# The names of the tests of a build tree, as ctest lists them, fit scripts/test's
# one line per test: no name holds a space (scripts/test shortens only a line whose
# name is one word, so a name with a parameter printed into it, "Run/bd  #
# GetParam() = 24-byte object <F8-24 ...>", passed whole, 309 characters wide), and
# with scripts/test's status and time before it no line is over 160 characters,
# however wide the terminal.
#   test_names.sh BUILD_DIR
set -euo pipefail
build=$1
widest=160
# scripts/test's "  1087/1087 Passed   0.05s  " before each name.
room=$((widest - 29))

# Listed from a scratch folder that names the build tree as its one subfolder:
# ctest writes its log (Testing/Temporary/LastTest.log) where it is run, and this
# test runs inside the build tree's own ctest run, whose log scripts/test reads
# afterwards for the skipped tests' reasons.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build=$(cd "$build" && pwd)
printf 'subdirs("%s")\n' "$build" >"$scratch/CTestTestfile.cmake"
names=$(ctest --test-dir "$scratch" -N | sed -n 's/^ *Test *#[0-9]*: //p')
count=$(grep -c . <<<"$names" || true)
[ "$count" -gt 0 ] || { echo "test_names: ctest listed no tests in $build" >&2; exit 1; }
bad=$(awk -v room="$room" '/[[:space:]]/ || length($0) > room' <<<"$names")
if [ -n "$bad" ]; then
    echo "test_names: names with a space, or over $room characters (a line of scripts/test over $widest):" >&2
    printf '%s\n' "$bad" | cut -c1-200 >&2
    exit 1
fi
echo "test_names: $count names, each one word of at most $room characters"
