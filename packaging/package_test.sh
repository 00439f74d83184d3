#!/bin/sh
# Builds the Debian package with cpack in a scratch directory, unpacks it
# into a scratch root with dpkg -x, and runs the programs from there: the
# converter on a small source, the companion on the result, the displayer
# headless, and man on every page, which must render with no warning. The
# package must hold the same files as `cmake --install` to /usr, carry its
# documents and completion, show one version everywhere, and pass lintian
# with no error or warning where lintian is installed. A hardened build's
# package carries the hardening in each program, and lintian gives it no
# hardening tag, even among its informational ones.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR [hardened|plain]. Exit 77
# when a tool is missing.
set -eu
build=$1
hardening=${3:-hardened}

for tool in cpack dpkg dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not build the package"
fi
set -- "$scratch"/package/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, found: $*"
deb=$1

[ "$(dpkg-deb --field "$deb" Package)" = quipset ] || fail "the package is not named quipset"
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "the package names no maintainer"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
for program in quillex dawnlit quipset; do
  [ -x "$bin/$program" ] || fail "the package does not install $program"
done
# The stripped programs keep every hardening the build gave them.
if [ "$hardening" = hardened ]; then
  sh "$(dirname "$0")/hardening_check.sh" "$bin/quillex" "$bin/dawnlit" "$bin/quipset" >"$scratch/hardening" 2>&1 ||
    { cat "$scratch/hardening" >&2; fail "the packaged programs lack hardening"; }
fi
pages="man1/quillex.1.gz man1/dawnlit.1.gz man1/quipset.1.gz man5/quipset.5.gz"
for page in $pages; do
  [ -f "$root/usr/share/man/$page" ] || fail "the package does not install $page"
done
doc=$root/usr/share/doc/quipset
for file in copyright changelog.gz examples/QUOTES.TXT examples/profile; do
  [ -f "$doc/$file" ] || fail "the package does not install /usr/share/doc/quipset/$file"
done
for file in bash-completion/completions/quillex bash-completion/completions/dawnlit \
    bash-completion/completions/quipset zsh/vendor-completions/_quipset \
    fish/vendor_completions.d/quillex.fish fish/vendor_completions.d/dawnlit.fish \
    fish/vendor_completions.d/quipset.fish; do
  [ -f "$root/usr/share/$file" ] || fail "the package does not install /usr/share/$file"
done

# Each shell finds the package's completion where the package puts it.
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ] && command -v bash >/dev/null 2>&1; then
  # It looks under each of XDG_DATA_DIRS, /usr/share by default.
  XDG_DATA_DIRS=$root/usr/share bash --norc -c \
    ". $loader; _completion_loader quipset; complete -p quipset" 2>/dev/null | grep -q -- '-F _quipset quipset$' ||
    fail "bash-completion does not load the package's completion of quipset"
fi
if command -v zsh >/dev/null 2>&1; then
  zsh -fc 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
    fail "zsh does not look in /usr/share/zsh/vendor-completions"
fi
if command -v fish >/dev/null 2>&1; then
  HOME=$scratch fish -c 'printf "%s\n" $fish_complete_path' 2>/dev/null |
    grep -qx /usr/share/fish/vendor_completions.d ||
    fail "fish does not look in /usr/share/fish/vendor_completions.d"
fi

# One version: the package's, each program's --version, every manual page's
# header and the changelog's newest entry.
version=$(dpkg-deb --field "$deb" Version)
for program in quillex dawnlit quipset; do
  [ "$("$bin/$program" --version)" = "$program (quipset) $version" ] ||
    fail "$program --version says '$("$bin/$program" --version)', the package is $version"
done
for page in $pages; do
  gzip -dc "$root/usr/share/man/$page" | head -n 1 | grep -q "\"quipset $version\"" ||
    fail "$page does not give version $version"
done
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^quipset ($version) " ||
  fail "the changelog's newest entry is not $version"

# The same files as an installation with cmake to the package's prefix.
installed=$scratch/installed
DESTDIR=$installed cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
(cd "$installed" && find . ! -type d | LC_ALL=C sort) >"$scratch/installed.list"
(cd "$root" && find . ! -type d | LC_ALL=C sort) >"$scratch/package.list"
diff -u "$scratch/installed.list" "$scratch/package.list" >"$scratch/lists.diff" ||
  { cat "$scratch/lists.diff" >&2; fail "cmake --install (-) and the package (+) differ"; }

if command -v lintian >/dev/null 2>&1; then
  # Checked against what Debian requires of a package; overrides, if any,
  # live in the package with the reason for each.
  lintian --fail-on error,warning --display-info "$deb" >"$scratch/lintian" 2>&1 ||
    { cat "$scratch/lintian" >&2; fail "lintian reports errors or warnings"; }
  grep -v '^running with root privileges' "$scratch/lintian" || true
  [ "$hardening" != hardened ] || ! grep -q ': hardening-' "$scratch/lintian" ||
    fail "lintian finds the programs not hardened"
elif [ "${CI:-}" = true ]; then
  fail "lintian is not installed, and CI installs it"
else
  echo "note: lintian is not installed, the package was not checked by it"
fi

work=$scratch/work
mkdir "$work"
printf 'Joe\r\n-----\r\nabc\r\n-----\r\nCaf\202 au lait\r\n' >"$work/TEST.TXT"
(cd "$work" && QUIPSET_TERMINAL=none "$bin/quillex" TEST.TXT) >"$scratch/out" 2>&1 ||
  { cat "$scratch/out" >&2; fail "the installed quillex failed"; }
[ -f "$work/TEST.TAG" ] || fail "quillex wrote no TEST.TAG"

"$bin/quipset" verify "$work/TEST.TAG" >"$scratch/out" 2>&1 ||
  { cat "$scratch/out" >&2; fail "the installed quipset does not find TEST.TAG sound"; }
grep -q ': sound, 2 taglines$' "$scratch/out" || fail "unexpected verify output: $(cat "$scratch/out")"
"$bin/quipset" extract "$work/TEST.TAG" >"$work/BACK.TXT" || fail "extract failed"
cmp -s "$work/TEST.TXT" "$work/BACK.TXT" || fail "extract did not give the source back"

(cd "$work" && QUIPSET_TERMINAL=none QUIPSET_SCREEN_DUMP="$work/boot.bin" \
  "$bin/dawnlit" TEST c </dev/null) >"$scratch/out" 2>&1 ||
  { cat "$scratch/out" >&2; fail "the installed dawnlit failed"; }
[ "$(cat "$work/TEST.POI")" = 00000 ] || fail "dawnlit did not save its pointer file"
[ -f "$work/BOOT.LOG" ] || fail "dawnlit did not write its usage log"
[ "$(wc -c <"$work/boot.bin")" -eq 4000 ] || fail "dawnlit left no screen dump"
"$bin/quipset" shot "$work/boot.bin" | head -c 5 | grep -q '^<svg' || fail "shot drew no SVG"

if command -v man >/dev/null 2>&1; then
  for page in $pages; do
    MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" >"$scratch/page" 2>"$scratch/warnings" ||
      fail "man cannot show $page"
    [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings" >&2; fail "man warns about $page"; }
    grep -q '^NAME' "$scratch/page" || fail "$page has no NAME section"
  done
else
  echo "note: man is not installed, the pages were not rendered"
fi
echo "PASS: the package installs and runs quillex, dawnlit and quipset"
