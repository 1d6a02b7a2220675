#!/usr/bin/env bash
# scripts/check-format --all, in a small repository of its own: every tracked C++
# file is checked whole, so a file off the layout fails the check by name even
# when no commit changed it, an untracked one is left alone, and a tree whose
# files all follow the layout passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_format_all: $1" >&2
    printf '%s\n' "${output:-}" >&2
    exit 1
}

git -C "$work" init -q
mkdir -p "$work/scripts" "$work/lib"
cp "$root/scripts/check-format" "$work/scripts/"
cp "$root/.clang-format" "$work/"
printf 'int twice(int x)\n{\n    return 2 * x;\n}\n' >"$work/lib/Good.cpp"
printf '#pragma once\n\nstruct Limits\n{\n    int depth = 12;          // levels\n    double seconds = 3.0; // time\n};\n' \
    >"$work/lib/Off.h"
git -C "$work" add .
git -C "$work" -c user.name=test -c user.email=test@example.com commit -q -m "A tree with one file off the layout"

if output=$(bash "$work/scripts/check-format" --all 2>&1); then
    fail "a tracked file off the layout passed"
fi
grep -qx '  lib/Off.h' <<<"$output" || fail "the file off the layout is not named"
grep -q 'Good.cpp' <<<"$output" && fail "a file that follows the layout is named"
grep -q '1 of 2 tracked C++ files' <<<"$output" || fail "the count of files"

clang-format -i "$work/lib/Off.h"
git -C "$work" -c user.name=test -c user.email=test@example.com commit -q -am "Layout"
printf 'int   untracked ( ) ;\n' >"$work/lib/Untracked.cpp"
output=$(bash "$work/scripts/check-format" --all 2>&1) || fail "a tree that follows the layout failed"
grep -q 'all 2 tracked C++ files follow' <<<"$output" || fail "the passing line"
echo "check_format_all: passed"
