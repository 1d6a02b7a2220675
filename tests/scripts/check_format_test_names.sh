#!/usr/bin/env bash
# scripts/check-format's rule on test names, in a small repository of its own: a
# commit that declares a test, a suite, an instance or a ctest name in other than
# PascalCase is refused with the file, the line and the name it should have, and so
# is such a change staged but not committed; PascalCase declarations pass, and so does a
# lowerCamel test that the submission only builds on.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_format_test_names: $1" >&2
    printf '%s\n' "${output:-}" >&2
    exit 1
}
commitAs() {
    git -C "$work" add .
    git -C "$work" -c user.name=test -c user.email=test@example.com commit -q -m "$1"
}

git -C "$work" init -q
mkdir -p "$work/scripts" "$work/tools" "$work/tests"
cp "$root/scripts/check-format" "$work/scripts/"
cp "$root/tools/pascal_test_names.py" "$work/tools/"
cp "$root/.clang-format" "$work/"
printf '#include <gtest/gtest.h>\n\nTEST(Old, wasHereBefore) {}\n' >"$work/tests/OldTest.cpp"
commitAs "A test named before the rule"
git -C "$work" branch base

printf '#include <gtest/gtest.h>\n\nTEST(Good, ReadsTheHeader) {}\n' >"$work/tests/GoodTest.cpp"
printf 'add_test(NAME Scripts.SomeCheck COMMAND true)\n' >"$work/tests/CMakeLists.txt"
commitAs "Tests named as the rule asks"
output=$(bash "$work/scripts/check-format" base 2>&1) || fail "PascalCase test names were refused"
good=$(git -C "$work" rev-parse HEAD)

# (file, text, what the refusal must say)
cases=(
    "tests/CamelTest.cpp|#include <gtest/gtest.h>\n\nTEST(Camel, readsTheHeader) {}\n|tests/CamelTest.cpp:3: readsTheHeader is not PascalCase (ReadsTheHeader)"
    "tests/FixtureTest.cpp|#include <gtest/gtest.h>\n\nclass lowFixture : public testing::Test\n{\n};\n\nTEST_F(lowFixture, Runs) {}\n|tests/FixtureTest.cpp:7: lowFixture is not PascalCase (LowFixture)"
    "tests/ParamTest.cpp|#include <gtest/gtest.h>\n\nclass Param : public testing::TestWithParam<int>\n{\n};\n\nTEST_P(Param, Runs) {}\nINSTANTIATE_TEST_SUITE_P(unit, Param, testing::Values(1));\n|tests/ParamTest.cpp:8: unit is not PascalCase (Unit)"
    "tests/CMakeLists.txt|add_test(NAME Scripts.SomeCheck COMMAND true)\nadd_test(NAME scripts.other_check COMMAND true)\n|tests/CMakeLists.txt:2: scripts.other_check is not PascalCase (Scripts.OtherCheck)"
)
# Each case a commit of its own, all judged in one run, each refusal by its line.
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expected <<<"$entry"
    printf "$text" >"$work/$file"
    commitAs "A test named otherwise"
done
if output=$(bash "$work/scripts/check-format" base 2>&1); then
    fail "committed test names in other than PascalCase passed"
fi
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expected <<<"$entry"
    grep -qF "$expected" <<<"$output" || fail "committed: the refusal does not say: $expected"
done
grep -q "tools/pascal_test_names.py renames them" <<<"$output" || fail "the refusal does not say how to mend it"

# A change staged but not committed is judged too.
git -C "$work" reset -q --hard "$good"
IFS='|' read -r file text expected <<<"${cases[0]}"
printf "$text" >"$work/$file"
git -C "$work" add "$file"
if output=$(bash "$work/scripts/check-format" base 2>&1); then
    fail "uncommitted: $expected: passed"
fi
grep -qF "$expected" <<<"$output" || fail "uncommitted: the refusal does not say: $expected"
echo "check_format_test_names: passed"
