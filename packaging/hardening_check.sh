#!/bin/sh
# Checks that each program carries the hardening the build gives it, as
# the ELF file shows it: a position-independent executable, relocations
# read-only after loading (RELRO) and all bound at start (BIND_NOW), the
# stack protector and fortified C library calls. Prints one line a
# program; exits 1 naming what a program lacks, 77 without readelf.
# Usage: hardening_check.sh PROGRAM...
set -eu

if ! command -v readelf >/dev/null 2>&1; then
  echo "SKIP: readelf is not installed"
  exit 77
fi

status=0
for program in "$@"; do
  header=$(readelf -h -W "$program")
  segments=$(readelf -l -W "$program")
  dynamic=$(readelf -d -W "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  missing=
  echo "$header" | grep -q 'Type: *DYN' && echo "$segments" | grep -q 'INTERP' ||
    missing="$missing, position-independent executable"
  echo "$segments" | grep -q 'GNU_RELRO' || missing="$missing, RELRO"
  echo "$dynamic" | grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' || missing="$missing, BIND_NOW"
  echo "$symbols" | grep -q ' __stack_chk_fail' || missing="$missing, stack protector"
  # A fortified call is a C library function's checking twin, __NAME_chk.
  echo "$symbols" | grep -v ' __stack_chk_fail' | grep -Eq ' __[a-z0-9_]+_chk(@|$)' ||
    missing="$missing, fortified calls"
  if [ -n "$missing" ]; then
    echo "FAIL: $program lacks${missing#,}" >&2
    status=1
  else
    echo "$program: PIE, RELRO, BIND_NOW, stack protector, fortified calls"
  fi
done
exit $status
