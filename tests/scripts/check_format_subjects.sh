#!/usr/bin/env bash
# scripts/check-format's subject rule, in a small repository of its own: a new
# commit whose subject is over 72 characters (counted as characters, not bytes) is
# refused by name and length; one of 72 passes, and so does an old commit with a
# long subject that the submission only builds on.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_format_subjects: $1" >&2
    printf '%s\n' "${output:-}" >&2
    exit 1
}
commitAs() {
    echo "$2" >>"$work/notes.txt"
    git -C "$work" add notes.txt
    git -C "$work" -c user.name=test -c user.email=test@example.com commit -q -m "$1"
}
# A subject of exactly `length` characters, starting with `start`.
subjectOf() {
    local LC_ALL=C.UTF-8 text=$1
    while [ "${#text}" -lt "$2" ]; do
        text+=x
    done
    printf '%s' "$text"
}

git -C "$work" init -q
mkdir "$work/scripts" "$work/tools"
cp "$root/scripts/check-format" "$work/scripts/"
cp "$root/tools/pascal_test_names.py" "$work/tools/"
cp "$root/.clang-format" "$work/"
commitAs "$(subjectOf "An old commit with a long subject " 90)" 1
git -C "$work" branch base

commitAs "$(subjectOf "Notes: a subject as long as allowed " 72)" 2
commitAs "$(subjectOf "Notes: accents are one character each, é è " 72)" 3
commitAs "$(subjectOf "Notes: one character over " 73)" 4
long=$(git -C "$work" rev-parse --short HEAD)
commitAs "Notes: short again" 5
if output=$(bash "$work/scripts/check-format" base 2>&1); then
    fail "a subject of 73 characters passed"
fi
grep -q "$long: the subject is 73 characters, over 72" <<<"$output" || fail "the refusal does not name the commit"
[ "$(grep -c 'characters, over 72' <<<"$output")" -eq 1 ] || fail "a subject of 72 characters or an old one was refused"
echo "check_format_subjects: passed"
