#!/bin/sh
# The README's first command on a machine with only CMake and a C++
# compiler: GoogleTest and Google Benchmark are hidden from a fresh
# configure of a copy of the tree. Configure must say in one line what it
# leaves out, and the command must build quillex and convert the sample.
# Usage: bare_machine_build_test.sh SOURCE_DIR CXX_COMPILER
set -eu
source_dir=$1
compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command=$(sed -n 's/^    \(cmake -S \. -B build .*quillex sample\/QUOTES\.TXT\)$/\1/p' \
  "$source_dir/README.md" | head -n 1)
[ -n "$command" ] || fail "the README has no first command that converts the sample"
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
command=$(printf '%s\n' "$command" |
  sed "s|^cmake -S \\. -B build|cmake -S . -B build $hidden -DCMAKE_CXX_COMPILER=$compiler|")

mkdir "$scratch/tree"
(cd "$source_dir" && tar -cf - --exclude='./build*' --exclude=./.git .) |
  (cd "$scratch/tree" && tar -xf -)
echo "running: $command"
(cd "$scratch/tree" && QUIPSET_TERMINAL=none sh -c "$command") >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; fail "the README's first command failed"; }

left_out=$(grep '^-- Left out: ' "$scratch/log" || true)
[ "$(printf '%s\n' "$left_out" | grep -c .)" -eq 1 ] ||
  { cat "$scratch/log" >&2; fail "configure did not say in one line what it leaves out"; }
printf '%s\n' "$left_out" | grep 'GoogleTest not found' | grep -q 'Google Benchmark not found' ||
  fail "configure does not say why: $left_out"
grep -q '^File was Quillexed successfully in ' "$scratch/log" ||
  { cat "$scratch/log" >&2; fail "quillex did not report the conversion"; }
[ -s "$scratch/tree/QUOTES.TAG" ] || fail "no QUOTES.TAG was written"
# Only what the command runs was built: no test program.
if find "$scratch/tree/build" -name '*_test' -type f | grep -q .; then
  fail "test programs were built: $(find "$scratch/tree/build" -name '*_test' -type f | head -n 3)"
fi
echo "$left_out"
echo "PASS: the README's first command converts the sample without the test libraries"
