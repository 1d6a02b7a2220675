#!/usr/bin/env bash
# scripts/test's filter of ctest's output: result lines within the width, whatever
# the length of a test's name, the status and time of each kept, the "Start" lines
# gone, and a failed test's own output passed on as it is.
set -euo pipefail
source "$(dirname "$0")/../../scripts/setup.sh"

long=$(printf 'Suite.AVeryLongName%.0s' {1..15})
input="Test project /somewhere
      Start 12: $long
  1/3 Test  #12: $long ....................   Passed    0.05 sec
      Start 13: Short.Name
  2/3 Test  #13: Short.Name ............................................................***Failed    1.25 sec
the failed test's own output, a line longer than the width that must be kept whole as it is written
  3/3 Test  #14: Skipped.One ...........................................................***Skipped   0.00 sec

67% tests passed, 1 tests failed out of 3"
output=$(printf '%s\n' "$input" | kestrum_short_test_lines 60)

fail() {
    echo "short_test_lines: $1" >&2
    printf '%s\n' "$output" >&2
    exit 1
}
grep -q 'Start' <<<"$output" && fail "a Start line was kept"
while IFS= read -r line; do
    if [[ $line =~ ^\ +[0-9]+/[0-9]+\  ]] && [ "${#line}" -gt 60 ]; then
        fail "a result line is wider than 60: $line"
    fi
done <<<"$output"
grep -qE '^ +1/3 Passed +0\.05s  Suite\.AVeryLong.*\.\.\.$' <<<"$output" || fail "the long name's line"
grep -qE '^ +2/3 \*\*\*Failed +1\.25s  Short\.Name$' <<<"$output" || fail "the failed test's line"
grep -qxF "the failed test's own output, a line longer than the width that must be kept whole as it is written" \
    <<<"$output" || fail "the failed test's output"
grep -qE '^ +3/3 \*\*\*Skipped +0\.00s  Skipped\.One$' <<<"$output" || fail "the skipped test's line"
grep -qxF "67% tests passed, 1 tests failed out of 3" <<<"$output" || fail "the summary"
echo "short_test_lines: ok"
