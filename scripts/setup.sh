# Shared set-up for scripts/test, scripts/run and scripts/fuzz: installs the Debian
# packages the project needs and configures and builds a build tree.
# Sourced, not run: it defines functions and the variable KESTRUM_ROOT.

KESTRUM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kestrum_packages() {
    grep -v -E '^\s*(#|$)' "$KESTRUM_ROOT/scripts/packages.txt"
}

# Installs missing packages when run as root; otherwise prints the one line to run.
kestrum_install_packages() {
    local missing=()
    local package
    for package in $(kestrum_packages); do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -eq 0 ]; then
            echo "Installing: ${missing[*]}"
            apt-get update -qq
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

# kestrum_build BUILD_DIR [cmake options...]: configures (once) and builds everything.
kestrum_build() {
    local dir=$1
    shift
    cmake -S "$KESTRUM_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir"
}

kestrum_jobs() {
    nproc 2>/dev/null || echo 2
}
