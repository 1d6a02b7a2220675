#!/usr/bin/env bash
# Compares the voice engine of an older revision with the present tree: builds the
# older revision's engine library beside this tree's, compiles the pattern driver
# (bench/compare/PatternDriver.cpp) against each, runs the two in turn for several
# rounds (the order alternating from round to round) and prints the ratio of their
# times per round and the median. The machine may be shared and its speed drift;
# only ratios from runs interleaved like this mean anything.
#
#   bench/compare.sh --base REV [options] [-- driver arguments]
#
#   --base REV        the older revision (any git revision); "same" compares this
#                     tree with itself (with different --base-args/--head-args, for
#                     example worker counts)
#   --rounds N        rounds of one base and one head run (default 5)
#   --metric M        thread_cpu (default; the calling thread's CPU time), wall,
#                     median_wall (the median block's wall time times the blocks:
#                     for the worker pool on a machine that others load, where a
#                     thread that loses its processor delays its block) or
#                     process_cpu
#   --base-args "..." arguments for the base side only; --head-args likewise
#   --callgrind       counts instructions under callgrind instead of timing (one run
#                     each; independent of the machine's load)
#   --jobs N          build jobs (default 6)
#   --pin CPU         runs both sides on that one processor (taskset): on a virtual
#                     machine whose processors differ in speed, a run's time depends
#                     on where it lands, and only runs on the same processor compare
#
# The driver arguments (see PatternDriver.cpp) go to both sides, for example
#   bench/compare.sh --base 1a4e472 -- --pattern realistic --seconds 4
#   bench/compare.sh --base same --metric wall --base-args "--workers 0" --head-args "--workers 4"
# A ratio above 1 means the head is faster. "renders identical" compares the hashes
# of every output sample of the two sides.

set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: bench/compare.sh --base REV|same [--rounds N] [--metric thread_cpu|wall|median_wall|process_cpu]" \
         "[--base-args ARGS] [--head-args ARGS] [--callgrind] [--jobs N] [--pin CPU] [-- driver arguments]"
}
base=""
rounds=5
metric=thread_cpu
baseArgs=""
headArgs=""
callgrind=0
jobs=6
pin=""
driverArgs=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --base) base=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --metric) metric=$2; shift 2 ;;
        --base-args) baseArgs=$2; shift 2 ;;
        --head-args) headArgs=$2; shift 2 ;;
        --callgrind) callgrind=1; shift ;;
        --jobs) jobs=$2; shift 2 ;;
        --pin) pin=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; driverArgs=("$@"); break ;;
        *) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [[ -z $base ]]; then
    usage >&2
    exit 2
fi
case $metric in thread_cpu|wall|median_wall|process_cpu) ;; *) echo "compare.sh: unknown metric $metric" >&2; exit 2 ;; esac

work=$root/build/compare
mkdir -p "$work"
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Builds the engine library of the source tree $1 in $2 and the driver against it
# into $3. The voices' library is kestrum_engine_voices, in older revisions
# kestrum_engine; the driver links it with every library of ours beneath it (the
# circuit's and the solver's, whatever the revision calls them), as ninja builds
# them for it.
buildSide() {
    local src=$1 build=$2 driver=$3
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUM_TESTS=OFF -DKESTRUM_BENCH=OFF \
        "${launcher[@]}" > "$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; exit 1; }
    local target=kestrum_engine_voices
    ninja -C "$build" -t targets all | grep "^$target:" > /dev/null || target=kestrum_engine
    cmake --build "$build" --target "$target" -j "$jobs" > "$build.build.log" 2>&1 \
        || { tail -40 "$build.build.log" >&2; exit 1; }
    local libraries=()
    mapfile -t libraries < <(ninja -C "$build" -t commands "$target" \
        | grep -o '[^ ]*libkestrum_[a-z0-9_]*\.a' | sort -u | sed "s|^|$build/|")
    ${CXX:-g++} -std=c++20 -O2 -DNDEBUG -ffp-contract=off -fno-fast-math -I"$src" \
        "$root/bench/compare/PatternDriver.cpp" -Wl,--start-group "${libraries[@]}" -Wl,--end-group \
        -pthread -o "$driver"
}

echo "building the present tree"
buildSide "$root" "$work/head" "$work/engine_pattern_head"
headDriver=$work/engine_pattern_head
if [[ $base == same ]]; then
    baseDriver=$headDriver
    baseName="this tree"
else
    revision=$(git -C "$root" rev-parse --verify "$base^{commit}")
    short=${revision:0:10}
    src=$work/base-$short
    if [[ ! -f $src/CMakeLists.txt ]]; then
        echo "exporting $short"
        rm -rf "$src"
        mkdir -p "$src"
        git -C "$root" archive "$revision" | tar -x -C "$src"
    fi
    echo "building $short"
    buildSide "$src" "$src/build" "$work/engine_pattern_$short"
    baseDriver=$work/engine_pattern_$short
    baseName=$short
fi

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<< " $2"; }

pinning=()
# Instruction counts do not depend on the processor, and valgrind must run the driver itself.
[[ -n $pin && $callgrind == 0 ]] && pinning=(taskset -c "$pin")
# shellcheck disable=SC2206
baseCommand=("${pinning[@]}" "$baseDriver" "${driverArgs[@]}" $baseArgs)
# shellcheck disable=SC2206
headCommand=("${pinning[@]}" "$headDriver" "${driverArgs[@]}" $headArgs)
echo "base: $baseName: ${baseCommand[*]}"
echo "head: this tree: ${headCommand[*]}"

if [[ $callgrind == 1 ]]; then
    count() {
        local out=$work/callgrind.$$.out
        valgrind --tool=callgrind --toggle-collect=kestrumMeasuredRender --callgrind-out-file="$out" "$@" \
            > "$work/callgrind.$$.log" 2>&1
        local line
        line=$(grep '^hash\|^pattern' "$work/callgrind.$$.log" | tail -1)
        echo "$(sed -n 's/^summary: *//p' "$out") $(field hash "$line")"
        rm -f "$out"
    }
    read -r baseIr baseHash <<< "$(count "${baseCommand[@]}")"
    read -r headIr headHash <<< "$(count "${headCommand[@]}")"
    rm -f "$work/callgrind.$$.log"
    awk -v b="$baseIr" -v h="$headIr" 'BEGIN { printf "instructions: base %.0f, head %.0f, ratio %.3f\n", b, h, b / h }'
    [[ $baseHash == "$headHash" ]] && echo "renders identical: yes" || echo "renders identical: no"
    exit 0
fi

ratios=()
identical=yes
for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2)); then
        baseLine=$("${baseCommand[@]}")
        headLine=$("${headCommand[@]}")
    else
        headLine=$("${headCommand[@]}")
        baseLine=$("${baseCommand[@]}")
    fi
    b=$(field "$metric" "$baseLine")
    h=$(field "$metric" "$headLine")
    [[ $(field hash "$baseLine") == "$(field hash "$headLine")" ]] || identical=no
    ratio=$(awk -v b="$b" -v h="$h" 'BEGIN { printf "%.4f", b / h }')
    ratios+=("$ratio")
    audio=$(field audio "$headLine")
    printf "round %d: base %s s, head %s s (of %s s of sound; head real-time factor %s), ratio %s" \
        "$round" "$b" "$h" "$audio" "$(awk -v h="$h" -v a="$audio" 'BEGIN { printf "%.3f", a / h }')" "$ratio"
    printf "; late blocks base %s head %s of %s\n" "$(field late "$baseLine")" "$(field late "$headLine")" \
        "$(field blocks "$headLine")"
done
median=$(printf "%s\n" "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "median ratio (base / head $metric): $median over $rounds rounds"
echo "renders identical: $identical"
