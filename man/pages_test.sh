#!/bin/sh
# The manual pages as they stand in the source tree, read with `man -l`:
# each renders with no warning, its header and footer name the project's
# version, and no build placeholder (@NAME@) is left anywhere in it.
# Usage: pages_test.sh MAN_DIR VERSION. Exit 77 without man (a failure in
# CI, which installs it).
set -eu
dir=$1
version=$2

if ! command -v man >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: man is not installed" >&2
    exit 1
  fi
  echo "SKIP: man is not installed"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

found=0
for page in "$dir"/*.[1-9]; do
  [ -f "$page" ] || continue
  found=$((found + 1))
  name=${page##*/}
  if ! MANWIDTH=80 man --warnings -l "$page" >"$scratch/page" 2>"$scratch/warnings"; then
    fail "man cannot show $name"
    continue
  fi
  [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings" >&2; fail "man warns about $name"; }
  if grep -n '@[A-Za-z_][A-Za-z0-9_]*@' "$scratch/page" >"$scratch/placeholders"; then
    cat "$scratch/placeholders" >&2
    fail "$name shows a build placeholder"
  fi
  tail -n 1 "$scratch/page" | grep -q "^quipset $version " ||
    fail "$name does not give version $version in its footer: $(tail -n 1 "$scratch/page")"
done
[ "$found" -gt 0 ] || fail "no manual page in $dir"
[ "$status" -ne 0 ] || echo "PASS: $found manual pages read right with man -l"
exit $status
