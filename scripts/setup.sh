# Shared set-up for scripts/test, scripts/run and scripts/fuzz: installs the Debian
# packages the project needs and configures and builds a build tree.
# Sourced, not run: it defines functions and the variable KESTRUM_ROOT.

KESTRUM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The package lines of scripts/packages.txt: one package a line, or alternatives
# separated by "|" (any one of them will do; the first is the one installed).
kestrum_packages() {
    grep -v -E '^\s*(#|$)' "$KESTRUM_ROOT/scripts/packages.txt" | tr -d ' \t'
}

kestrum_is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The packages apt would remove to install the given ones, one a line: apt's plan
# (a simulation, which needs no root) read for its "Remv" lines.
kestrum_removals() {
    local plan
    plan=$(LC_ALL=C apt-get install -s -y --no-install-recommends "$@" 2>&1) || {
        printf '%s\n' "$plan" >&2
        return 1
    }
    sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan"
}

# Installs the missing packages when run as root; otherwise prints the one line to
# run. It never removes a package: when apt would remove one to make room (two
# packages that conflict, such as the two flavours of libcurl's development files),
# it installs nothing and names the conflict and what to do.
kestrum_install_packages() {
    local missing=() line package chosen
    for line in $(kestrum_packages); do
        chosen=""
        for package in ${line//|/ }; do
            if kestrum_is_installed "$package"; then
                chosen=$package
                break
            fi
        done
        [ -n "$chosen" ] || missing+=("${line%%|*}")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -eq 0 ]; then
            apt-get update -qq
        fi
        local removals
        removals=$(kestrum_removals "${missing[@]}") || {
            echo "apt cannot plan the installation of: ${missing[*]} (its messages are above)" >&2
            return 1
        }
        if [ -n "$removals" ]; then
            kestrum_refuse_removals "$removals" "${missing[@]}"
            return 1
        fi
        if [ "$(id -u)" -eq 0 ]; then
            echo "Installing: ${missing[*]}"
            DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
        else
            echo "Missing Debian packages. Run as root:" >&2
            echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
            return 1
        fi
    fi
    # The number reader is tested under a comma-decimal locale, as some hosts set one.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        if [ "$(id -u)" -eq 0 ]; then
            localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "could not build the de_DE.UTF-8 locale; its test will skip" >&2
        else
            echo "note: without the de_DE.UTF-8 locale the comma-locale test skips (root: localedef -i de_DE -f UTF-8 de_DE.UTF-8)" >&2
        fi
    fi
}

# kestrum_refuse_removals REMOVALS PACKAGE...: says which of the packages to install
# would remove which of the machine's, and what to do; installs nothing.
kestrum_refuse_removals() {
    local removals=$1 package removed
    shift
    echo "Nothing was installed: to install what the build needs, apt would remove packages this machine has." >&2
    for package in "$@"; do
        removed=$(kestrum_removals "$package" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')
        if [ -n "$removed" ]; then
            echo "  $package conflicts with $removed: installing it would remove $removed" >&2
        fi
    done
    echo "  apt would remove: $(tr '\n' ' ' <<<"$removals" | sed 's/ $//')" >&2
    echo "What to do: keep yours and, as root, install in place of each package named one that stands" >&2
    echo "beside them (a line of scripts/packages.txt lists the alternatives it accepts, separated by |);" >&2
    echo "or, if nothing of yours needs the packages apt would remove, remove them yourself and run this again." >&2
}

# kestrum_configure BUILD_DIR [cmake options...]: configures a Release build tree,
# quietly: cmake's messages go to BUILD_DIR/configure.log and are shown only when
# configuring fails. KESTRUM_WERROR=ON in the environment (as CI sets it) makes the
# project's own code build with warnings as errors.
kestrum_configure() {
    local dir=$1
    shift
    if [ -n "${KESTRUM_WERROR:-}" ]; then
        set -- "$@" -DKESTRUM_WERROR="$KESTRUM_WERROR"
    fi
    mkdir -p "$dir"
    if ! cmake -S "$KESTRUM_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        echo "configuring the build in $dir failed (cmake's messages are above)" >&2
        return 1
    fi
}

kestrum_jobs() {
    nproc 2>/dev/null || echo 2
}

# kestrum_announce COMMAND WHAT DURATION BUILD_DIR: what a long command says before
# it starts, so that nobody waits without a word: what it does, how long that takes
# from nothing, how many processors this machine has, and whether the build folder
# is there already (then only what changed is built again).
kestrum_announce() {
    local command=$1 what=$2 duration=$3 build=$4
    printf '%s: %s. From nothing this takes %s; this machine has %s processors.\n' \
        "$command" "$what" "$duration" "$(kestrum_jobs)" | fold -s -w 88 | sed 's/ *$//'
    if [ -f "$build/build.ninja" ]; then
        echo "$(kestrum_shown_path "$build") is there already: only what changed since is built again."
    fi
}

# A path as the user may type it: relative when it lies below the working folder.
kestrum_shown_path() {
    case "$1" in
        "$PWD"/*) echo "${1#"$PWD"/}" ;;
        *) echo "$1" ;;
    esac
}

# Filters ctest's output down to lines no wider than WIDTH: each result line becomes
# "  N/M Passed 0.05s  NAME" (a long name cut with "..."), the "Start" lines go,
# and everything else, a failed test's output above all, passes as it is.
kestrum_short_test_lines() {
    local width=$1 line head name room
    local result='^ *([0-9]+/[0-9]+) Test +#[0-9]+: ([^ ]+) \.+ *(.*[^ ]) +([0-9.]+) sec$'
    local start='^ +Start +[0-9]+: '
    while IFS= read -r line; do
        if [[ $line =~ $start ]]; then
            continue
        fi
        if [[ $line =~ $result ]]; then
            printf -v head '%11s %-6s %6ss  ' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}"
            name=${BASH_REMATCH[2]}
            room=$((width - ${#head}))
            if [ "${#name}" -gt "$room" ] && [ "$room" -gt 3 ]; then
                name="${name:0:room-3}..."
            fi
            printf '%s%s\n' "$head" "$name"
        else
            printf '%s\n' "$line"
        fi
    done
}

# The terminal's width when the output is one, else 100.
kestrum_output_width() {
    local columns=""
    if [ -t 1 ]; then
        columns=$(tput cols 2>/dev/null || true)
    fi
    if [[ $columns =~ ^[0-9]+$ ]] && [ "$columns" -ge 40 ]; then
        echo "$columns"
    else
        echo 100
    fi
}

# kestrum_skip_reasons LOG: one line "  NAME: REASON" for each test that ctest's log
# LOG (BUILD/Testing/Temporary/LastTest.log) shows as skipped. ctest itself prints
# only "***Skipped"; the reason is the message a test gave GTEST_SKIP(), which
# Google Test writes on the lines after "FILE:LINE: Skipped".
kestrum_skip_reasons() {
    [ -f "$1" ] || return 0
    awk '
        /^[0-9]+\/[0-9]+ Test: / {
            name = $0
            sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
            reason = ""
            state = "output"
            next
        }
        state == "reason" {
            if ($0 == "" || $0 ~ /^\[  SKIPPED \]/ || $0 == "<end of output>")
                state = "done"
            else
                reason = reason (reason == "" ? "" : " ") $0
            next
        }
        state == "output" && /: Skipped$/ { state = "reason"; next }
        /^Skip regular expression found in output/ {
            printf "  %s: %s\n", name, (reason == "" ? "no reason given" : reason)
        }
    ' "$1"
}
