# The start every README test script shares, sourced after `set -eu` with
# the script's two arguments, SOURCE_DIR and BUILD_DIR: source_dir and
# build set, fail, the checks for the commands and programs a test needs
# (exit 77 when a command is missing, but under CI, CI=true, which
# installs what the tests need), and a scratch directory removed on exit.
source_dir=$1
build=$(cd "$2" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# require_command NAME: skips the test where NAME is not installed.
require_command() {
  if ! command -v "$1" >/dev/null 2>&1; then
    [ "${CI:-}" != true ] || fail "$1 is not installed, and CI installs it"
    echo "SKIP: $1 is not installed"
    exit 77
  fi
}
# require_programs NAME...: fails unless each program is built.
require_programs() {
  for program in "$@"; do
    [ -x "$build/$program" ] || fail "$program is not built in $build"
  done
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
