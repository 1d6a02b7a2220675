#!/usr/bin/env bash
# The set-up scripts' installer, against stand-ins for dpkg-query, apt-get, id and
# locale: a line of alternatives is satisfied by any one installed; a package apt
# would remove stops the installation before anything is installed, naming the
# conflict; otherwise only what is missing is installed.
set -euo pipefail
source "$(dirname "$0")/../../scripts/setup.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/tree/scripts"
KESTRUM_ROOT="$scratch/tree"
cat >"$KESTRUM_ROOT/scripts/packages.txt" <<'LIST'
# a comment
libcurl4-gnutls-dev | libcurl4-openssl-dev
cmake
LIST

# dpkg-query: a package is installed when FAKE_INSTALLED names it.
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package=${!#}
for installed in $FAKE_INSTALLED; do
    [ "$installed" = "$package" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
STUB
# apt-get: a simulation prints "Remv" for each package FAKE_CONFLICTS pairs with one
# to install ("new:old"); every other call is written to FAKE_LOG.
cat >"$scratch/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
if [[ " $* " == *" -s "* ]]; then
    for argument in "$@"; do
        for pair in $FAKE_CONFLICTS; do
            [ "${pair%%:*}" = "$argument" ] && echo "Remv ${pair#*:} [1.0]"
        done
        [[ $argument == -* || $argument == install ]] || echo "Inst $argument (1.0 Debian)"
    done
    exit 0
fi
echo "apt-get $*" >>"$FAKE_LOG"
STUB
printf '#!/bin/sh\necho 0\n' >"$scratch/bin/id"
printf '#!/bin/sh\necho de_DE.utf8\n' >"$scratch/bin/locale"
chmod +x "$scratch/bin/"*
export PATH="$scratch/bin:$PATH" FAKE_LOG="$scratch/log"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# case: installed, conflicts, expected status, expected install line (empty: none), expected message
while IFS=';' read -r name installed conflicts status installs message; do
    : >"$FAKE_LOG"
    export FAKE_INSTALLED=$installed FAKE_CONFLICTS=$conflicts
    actual=0
    output=$(kestrum_install_packages 2>&1) || actual=$?
    [ "$actual" = "$status" ] || fail "$name: status $actual, expected $status: $output"
    installed_line=$(grep ' install ' "$FAKE_LOG" || true)
    if [ -n "$installs" ]; then
        [[ $installed_line == *"--no-install-recommends $installs" ]] || fail "$name: installed '$installed_line', expected '$installs'"
    elif [ -n "$installed_line" ]; then
        fail "$name: installed '$installed_line', expected nothing"
    fi
    if [ -n "$message" ] && [[ $output != *"$message"* ]]; then
        fail "$name: no '$message' in: $output"
    fi
done <<'CASES'
everything there;libcurl4-openssl-dev cmake;;0;;
the other flavour satisfies the line;libcurl4-openssl-dev;;0;cmake;Installing: cmake
the first alternative is installed;;;0;libcurl4-gnutls-dev cmake;
a conflict installs nothing;libcurl4-nss-dev;libcurl4-gnutls-dev:libcurl4-nss-dev;1;;libcurl4-gnutls-dev conflicts with libcurl4-nss-dev: installing it would remove libcurl4-nss-dev
CASES

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "install_packages: every case holds"
