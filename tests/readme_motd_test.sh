#!/bin/sh
# The README's message-of-the-day script, run as pam_motd runs it (by
# run-parts, its output the message) under fixed dates: the tagline of the
# day, the same at every login of a day, another the next; nothing at all
# without a collection.
# Usage: readme_motd_test.sh SOURCE_DIR BUILD_DIR. Exit 77 when run-parts
# is missing, but under CI (CI=true), whose Debian has it.
set -eu
. "$1/tests/readme_test_start.sh"
require_command run-parts
require_programs quillex quipset

script=$(sed -n "/^    sudo tee \/etc\/update-motd\.d\/60-quipset >\/dev\/null <<'EOF'\$/,/^    EOF\$/p" \
  "$source_dir/README.md" | sed '1d;$d' | sed 's/^    //')
[ -n "$script" ] || fail "the README has no update-motd.d script"
# The collection where the script looks, here in the scratch directory.
mkdir "$scratch/update-motd.d"
printf '%s\n' "$script" | sed "s|/var/lib/quipset/QUOTES.TAG|$scratch/QUOTES.TAG|" \
  >"$scratch/update-motd.d/60-quipset"
chmod 755 "$scratch/update-motd.d/60-quipset"

export PATH="$build:$PATH" QUIPSET_TERMINAL=none
printf 'Joe\r\n' >"$scratch/QUOTES.TXT"
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do printf -- '-----\r\nTagline %s\r\n' "$n"; done \
  >>"$scratch/QUOTES.TXT"
(cd "$scratch" && quillex QUOTES.TXT) >/dev/null </dev/null || fail "quillex failed"

motd() {
  QUIPSET_DATE=$1 run-parts "$scratch/update-motd.d" || fail "run-parts failed on $1"
}
monday=$(motd 2027-01-04)
again=$(motd 2027-01-04)
tuesday=$(motd 2027-01-05)
[ "$monday" = "$again" ] || fail "two logins on one day saw
$monday
and
$again"
[ "$monday" != "$tuesday" ] || fail "the next day shows the same: $tuesday"
for day in 2027-01-04 2027-01-05; do
  expected=$(printf '\n%s\n' "$(QUIPSET_DATE=$day quipset pick --daily "$scratch/QUOTES.TAG")")
  [ "$(motd $day)" = "$expected" ] || fail "on $day the message is
$(motd $day)
and not the tagline of the day
$expected"
done
case $monday in *"-- Joe"*) ;; *) fail "the message has no author: $monday" ;; esac

# Without a collection, nothing.
rm "$scratch/QUOTES.TAG"
[ -z "$(motd 2027-01-04)" ] || fail "without a collection: $(motd 2027-01-04)"
echo "PASS: the README's update-motd.d script shows one tagline a day"
