#!/bin/sh
# The boot unit as an installation puts it, checked by systemd-analyze
# verify in a root that holds the installed files beside this machine's own
# units (the targets and the getty the unit is ordered against): every key
# known and valid, the command found under the root, the manual page its
# Documentation names there. Any word from verify fails it, as verify
# itself ignores what it cannot parse with a warning and exit 0. The
# installation enables nothing.
# Usage: boot_unit_test.sh BUILD_DIR. Exit 77 when systemd-analyze is
# missing, but under CI (CI=true), which installs it.
set -eu
build=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if ! command -v systemd-analyze >/dev/null 2>&1; then
  [ "${CI:-}" != true ] || fail "systemd-analyze is not installed, and CI installs it (systemd)"
  echo "SKIP: systemd-analyze is not installed"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
units=$root/usr/lib/systemd/system
[ -f "$units/dawnlit.service" ] || fail "the installation has no /usr/lib/systemd/system/dawnlit.service"
found=$(cd "$root" && find . -name '*.wants' -o -name '*.requires' -o -path './etc/systemd*')
[ -z "$found" ] || fail "the installation enables the unit: $found"

host=/usr/lib/systemd/system
[ -d "$host" ] || host=/lib/systemd/system
[ -f "$host/getty@.service" ] || fail "this machine's units are not in $host"
cp -R -n "$host/." "$units/"

man=--man=no
if command -v man >/dev/null 2>&1; then man=--man=yes; fi
if ! MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$man" dawnlit.service \
    >"$scratch/verify" 2>&1 || [ -s "$scratch/verify" ]; then
  cat "$scratch/verify" >&2
  fail "systemd-analyze verify does not pass the unit"
fi
echo "PASS: systemd-analyze verify passes dawnlit.service ($man)"
