#!/bin/sh
# Makes the README's pictures with the programs themselves, from the bundled
# sample: the converter's about screen (no argument) and working screen (the
# sample converted), and the displayer's boot screen (the result shown, on a
# second run so that its last-use line has a date). Each program runs
# headless and leaves its last screen in a dump, which quipset shot draws.
# Builds nothing: give it a build directory in which the programs are built.
# Usage: doc/make-pictures.sh [BUILD_DIR]   (default: build)
set -eu
doc=$(cd "$(dirname "$0")" && pwd)
build=${1:-$doc/../build}
for program in quillex dawnlit quipset; do
  if [ ! -x "$build/$program" ]; then
    echo "make-pictures: $build/$program is not built (cmake --build $build)" >&2
    exit 2
  fi
done
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export QUIPSET_TERMINAL=none

# With no argument the converter shows its about screen and exits with 1.
status=0
QUIPSET_SCREEN_DUMP=$work/about.bin "$build/quillex" 2>/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "make-pictures: quillex gave $status for its about screen" >&2; exit 1; }
QUIPSET_SCREEN_DUMP=$work/working.bin "$build/quillex" "$doc/../sample/QUOTES.TXT" >/dev/null
"$build/dawnlit" QUOTES c </dev/null >/dev/null
QUIPSET_SCREEN_DUMP=$work/boot.bin "$build/dawnlit" QUOTES c </dev/null >/dev/null

for picture in about working boot; do
  "$build/quipset" shot "$work/$picture.bin" >"$doc/$picture.svg"
  echo "wrote $doc/$picture.svg"
done
