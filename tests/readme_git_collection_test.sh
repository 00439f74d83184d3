#!/bin/sh
# The README's recipe for a collection kept in git, run as written: two
# clones of one repository each add, remove and edit taglines, and pulls
# both ways merge them without a conflict, the result checked tagline by
# tagline; git log -p shows the taglines as text; both sides changing the
# author is a conflict that leaves ours as it was, settled as the README
# says.
# Usage: readme_git_collection_test.sh SOURCE_DIR BUILD_DIR. Exit 77 when
# git is missing, but under CI (CI=true), which installs it.
set -eu
. "$1/tests/readme_test_start.sh"
require_command git
require_programs quillex quipset

# The README's lines between two of its lines, as they stand.
readme_lines() {
  sed -n "/^    $1\$/,/^    $2\$/p" "$source_dir/README.md" | sed 's/^    //'
}
setup=$(readme_lines "echo '\*\.TAG diff=quipset merge=quipset' >> \.gitattributes" \
  "git config merge\.quipset\.driver 'quipset merge-driver %O %A %B %P'")
[ -n "$setup" ] || fail "the README has no recipe for a collection in git"
configure=$(printf '%s\n' "$setup" | grep '^git config ')
settle=$(readme_lines "git show :1:QUOTES\.TAG > base\.TAG && git show :3:QUOTES\.TAG > theirs\.TAG" \
  "rm base\.TAG theirs\.TAG && git add QUOTES\.TAG && git commit --no-edit")
[ -n "$settle" ] || fail "the README does not say how to settle a conflict of authors"

export HOME="$scratch/home" GIT_CONFIG_NOSYSTEM=1 PATH="$build:$PATH" QUIPSET_TERMINAL=none
unset XDG_CONFIG_HOME GIT_DIR GIT_WORK_TREE GIT_EDITOR || true
mkdir -p "$HOME"
git config --global user.name Tester
git config --global user.email tester@example.org
git config --global init.defaultBranch main
git config --global pull.rebase false

# The taglines of the collection in the current directory, a line each
# (their lines joined by " / "), as textconv shows them.
taglines() {
  quipset textconv QUOTES.TAG | awk '
    /^----- tagline [0-9]+$/ { if (n++) print line; line = ""; next }
    n { line = line == "" ? $0 : line " / " $0 }
    END { if (n) print line }'
}
expect_taglines() {
  got=$(taglines)
  [ "$got" = "$1" ] || fail "in $(basename "$PWD"), the taglines are
$got
and not
$1"
}
# A tagline's words changed as an editor changes them: extract, edit, convert.
edit() {
  quipset extract -o QUOTES.TXT QUOTES.TAG
  sed -i "$1" QUOTES.TXT
  quillex QUOTES.TXT >/dev/null </dev/null || fail "quillex refused the edited source"
  rm QUOTES.TXT
}

git init -q --bare "$scratch/origin.git"
git clone -q "$scratch/origin.git" "$scratch/a" 2>/dev/null
cd "$scratch/a"
sh -c "$setup" || fail "the recipe's commands failed"
printf 'Ann Example\r\n-----\r\nA journey of a thousand miles\r\nbegins with a single step.\r\n-----\r\nMeasure twice, cut once.\r\n-----\r\nLook before you leap.\r\n-----\r\nHaste makes waste.\r\n' \
  >QUOTES.TXT
quillex QUOTES.TXT >/dev/null </dev/null || fail "quillex failed"
rm QUOTES.TXT
git add QUOTES.TAG
git commit -q -m "The collection"
git push -q origin main 2>/dev/null

git clone -q "$scratch/origin.git" "$scratch/b" 2>/dev/null
cd "$scratch/b"
sh -c "$configure" || fail "the recipe's git config lines failed"

# A adds one, removes one and changes the words of another.
cd "$scratch/a"
quipset add QUOTES.TAG "From the office: coffee first." >/dev/null
quipset remove QUOTES.TAG 2 >/dev/null
edit 's/^Haste makes waste\./Haste makes more waste./'
git commit -q -a -m "At the office"
git push -q origin main 2>/dev/null
git log -p -1 >"$scratch/log"
for line in ' ----- tagline 1' '+From the office: coffee first.' '-Look before you leap.' \
  '-Haste makes waste.' '+Haste makes more waste.'; do
  grep -qxF -- "$line" "$scratch/log" || fail "git log -p does not show \"$line\":
$(cat "$scratch/log")"
done

# B, meanwhile, adds two (one A added too), removes one and changes the
# punctuation of another, then pulls.
cd "$scratch/b"
quipset add QUOTES.TAG "From home: the cat first." >/dev/null
quipset add QUOTES.TAG "from the office -- coffee first" >/dev/null
quipset remove QUOTES.TAG 0 >/dev/null
edit 's/^Measure twice, cut once\./Measure twice; cut once!/'
git commit -q -a -m "At home"
git pull -q origin main >"$scratch/pull" 2>&1 || fail "the pull did not merge:
$(cat "$scratch/pull")"
[ -z "$(git status --porcelain)" ] || fail "the merge left the work tree changed:
$(git status --porcelain)"
# Ours in its order, what A removed gone (B left it as it was), then A's
# new ones: its edit of "Haste makes waste." (new words, a new tagline), not
# its coffee, which B added too.
merged='Measure twice; cut once!
From home: the cat first.
from the office -- coffee first
Haste makes more waste.'
expect_taglines "$merged"
quipset verify QUOTES.TAG >/dev/null || fail "the merge is no sound collection"
git push -q origin main 2>/dev/null

# And the other way: A pulls what B merged, then both add again and meet
# once more, now A merging.
cd "$scratch/a"
git pull -q origin main >/dev/null 2>&1 || fail "A's pull failed"
expect_taglines "$merged"
quipset add QUOTES.TAG "Second thoughts are best." >/dev/null
git commit -q -a -m "Another at the office"
cd "$scratch/b"
quipset add QUOTES.TAG "A bird in the hand." >/dev/null
git commit -q -a -m "Another at home"
git push -q origin main 2>/dev/null
cd "$scratch/a"
git pull -q origin main >"$scratch/pull" 2>&1 || fail "A's second pull did not merge:
$(cat "$scratch/pull")"
expect_taglines "$merged
Second thoughts are best.
A bird in the hand."
git push -q origin main 2>/dev/null
cd "$scratch/b"
git pull -q origin main >/dev/null 2>&1 || fail "B's last pull failed"
expect_taglines "$merged
Second thoughts are best.
A bird in the hand."

# Both change the author, each their way: a conflict that leaves B's
# collection as it was, named with both, then settled as the README says.
author() {
  quipset extract -o QUOTES.TXT QUOTES.TAG
  sed -i "1s/.*/$1\r/" QUOTES.TXT
  quillex QUOTES.TXT >/dev/null </dev/null || fail "quillex refused the new author"
  rm QUOTES.TXT
}
cd "$scratch/a"
author "Ann E."
quipset add QUOTES.TAG "Signed anew." >/dev/null
git commit -q -a -m "Signed as Ann E."
git push -q origin main 2>/dev/null
cd "$scratch/b"
author "A. Example"
git commit -q -a -m "Signed as A. Example"
ours=$(od -An -tx1 QUOTES.TAG)
if git pull -q origin main >"$scratch/pull" 2>&1; then
  fail "two authors merged without a conflict"
fi
grep -qF 'the author was changed on both sides, to "A. Example" in ours and to "Ann E." in theirs' \
  "$scratch/pull" || fail "the conflict does not name both authors:
$(cat "$scratch/pull")"
[ "$(git status --porcelain)" = "UU QUOTES.TAG" ] || fail "the conflict is not git's:
$(git status --porcelain)"
[ "$(od -An -tx1 QUOTES.TAG)" = "$ours" ] || fail "the conflict changed ours"
sh -c "$settle" >/dev/null || fail "the README's settling failed"
[ -z "$(git status --porcelain)" ] || fail "settled, the work tree is not clean:
$(git status --porcelain)"
quipset textconv QUOTES.TAG | grep -qxF 'author: Ann Example' || fail "the author given is not the merge's"
expect_taglines "$merged
Second thoughts are best.
A bird in the hand.
Signed anew."
echo "PASS: a collection kept in two clones grows on both and merges both ways"
