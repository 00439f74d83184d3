#!/bin/sh
# The README's login lines for sh, zsh and fish, run as written in an
# interactive login shell on a terminal: quiet while there is no ~/tags or
# no collection in it (no cd error, no usage banner), and a tagline once
# there is one.
# Usage: readme_login_lines_test.sh SOURCE_DIR BUILD_DIR. Exit 77 when
# script(1) is missing; a shell that is missing is skipped, but under CI
# (CI=true), which installs them.
set -eu
. "$1/tests/readme_test_start.sh"
require_command script
require_programs quillex dawnlit
# Each failure is counted, and the script goes on to the next case.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
failures=0

# The fenced block of `language` that follows the README's line `after`.
block() {
  awk -v after="$1" -v fence="\`\`\`$2" '
    index($0, after) == 1 { found = 1 }
    found && $0 == fence { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }
  ' "$source_dir/README.md"
}

export PATH="$build:$PATH" TERM=dumb
unset ENV BASH_ENV ZDOTDIR XDG_CONFIG_HOME || true
for shell in sh zsh fish; do
  case $shell in
    sh) lines=$(block 'In `~/.profile`' sh) run='sh -i -c ". ./lines"' ;;
    zsh) lines=$(block 'In zsh, in `~/.zprofile`' zsh) run='zsh -f -i -c "source ./lines"' ;;
    fish) lines=$(block 'In fish, in `~/.config/fish/config.fish`' fish)
      run='fish -l -i -N -c "source ./lines"' ;;
  esac
  [ -n "$lines" ] || { fail "$shell: the README has no login lines"; continue; }
  if ! command -v "$shell" >/dev/null 2>&1; then
    [ "${CI:-}" != true ] || fail "$shell is not installed, and CI installs it"
    echo "skipped: $shell is not installed"
    continue
  fi
  export HOME="$scratch/$shell"
  mkdir -p "$HOME"
  printf '%s\n' "$lines" >"$HOME/lines"
  greet() { (cd "$HOME" && script -qec "$run" /dev/null </dev/null | tr -d '\r'); }
  said=$(greet) || fail "$shell: the lines failed without ~/tags"
  [ -z "$said" ] || fail "$shell: without ~/tags the lines said: $said"
  mkdir -p "$HOME/tags"
  said=$(greet) || fail "$shell: the lines failed without a collection"
  [ -z "$said" ] || fail "$shell: without a collection the lines said: $said"
  printf 'NONE\r\n-----\r\nGood morning, login.\r\n' >"$HOME/tags/QUOTES.TXT"
  (cd "$HOME/tags" && QUIPSET_TERMINAL=none quillex QUOTES.TXT) >/dev/null </dev/null
  said=$(greet) || fail "$shell: the lines failed with a collection"
  case $said in
    *'Good morning, login.'*) ;;
    *) fail "$shell: with a collection the lines said: $said" ;;
  esac
  [ -f "$HOME/tags/BOOT.LOG" ] || fail "$shell: no BOOT.LOG in ~/tags"
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS: the login lines of sh, zsh and fish"
