#!/usr/bin/env bash
# scripts/test's list of skipped tests: each skipped test of ctest's log with the
# reason it gave GTEST_SKIP() (on one line, however many it took), a skip without
# a reason said to be one, and the tests that ran left out.
set -euo pipefail
source "$(dirname "$0")/../../scripts/setup.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
cat >"$log" <<'LOG'
Start testing: Dec 17 13:23 UTC
----------------------------------------------------------
2/3 Testing: Standalone.HearsThePatternFilePlayedWithAplaymidi
2/3 Test: Standalone.HearsThePatternFilePlayedWithAplaymidi
Command: "/build/tests/test_apps" "--gtest_filter=Standalone.HearsThePatternFilePlayedWithAplaymidi"
Directory: /build/tests
"Standalone.HearsThePatternFilePlayedWithAplaymidi" start time: Dec 17 13:23 UTC
Output:
----------------------------------------------------------
Running main() from ./googletest/src/gtest_main.cc
Note: Google Test filter = Standalone.HearsThePatternFilePlayedWithAplaymidi
[==========] Running 1 test from 1 test suite.
[ RUN      ] Standalone.HearsThePatternFilePlayedWithAplaymidi
/src/tests/apps/AudioSystemsTest.cpp:457: Skipped
no ALSA sequencer on this machine (/dev/snd/seq is missing),
so aplaymidi reaches no program

[  SKIPPED ] Standalone.HearsThePatternFilePlayedWithAplaymidi (0 ms)
[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 0 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Standalone.HearsThePatternFilePlayedWithAplaymidi
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
"Standalone.HearsThePatternFilePlayedWithAplaymidi" end time: Dec 17 13:23 UTC
"Standalone.HearsThePatternFilePlayedWithAplaymidi" time elapsed: 00:00:00
----------------------------------------------------------

1/3 Testing: Tools.RunsWell
1/3 Test: Tools.RunsWell
Command: "/build/tests/test_tools" "--gtest_filter=Tools.RunsWell"
Output:
----------------------------------------------------------
[ RUN      ] Tools.RunsWell
a line that ends in: Skipped
[       OK ] Tools.RunsWell (3 ms)
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
----------------------------------------------------------

3/3 Testing: Tools.SkipsSilently
3/3 Test: Tools.SkipsSilently
Output:
----------------------------------------------------------
[ RUN      ] Tools.SkipsSilently
/src/tests/tools/ToolsTest.cpp:12: Skipped

[  SKIPPED ] Tools.SkipsSilently (0 ms)
<end of output>
Test time =   0.00 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
----------------------------------------------------------

End testing: Dec 17 13:23 UTC
LOG

output=$(kestrum_skip_reasons "$log")
expected="  Standalone.HearsThePatternFilePlayedWithAplaymidi: no ALSA sequencer on this machine (/dev/snd/seq is missing), so aplaymidi reaches no program
  Tools.SkipsSilently: no reason given"
if [ "$output" != "$expected" ]; then
    echo "skip_reasons: expected" >&2
    printf '%s\n' "$expected" >&2
    echo "skip_reasons: got" >&2
    printf '%s\n' "$output" >&2
    exit 1
fi
# No log (no tests run yet): nothing to say.
[ -z "$(kestrum_skip_reasons /nonexistent/LastTest.log)" ] || { echo "skip_reasons: a missing log said something" >&2; exit 1; }
echo "skip_reasons: ok"
