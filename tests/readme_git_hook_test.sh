#!/bin/sh
# The README's git recipe, run as written in a new repository: the hook it
# writes puts a tagline of the collection below the message of a commit
# made with -m, in the editor and with -v, where git keeps it (no "#" line,
# nothing of the diff), leaves an amended commit's message as it was, takes
# a new tagline each commit, and lets a commit go on without a collection.
# Usage: readme_git_hook_test.sh SOURCE_DIR BUILD_DIR. Exit 77 when git is
# missing, but under CI (CI=true), which installs it.
set -eu
. "$1/tests/readme_test_start.sh"
require_command git
require_programs quillex quipset

recipe=$(sed -n "/^    cat > \.git\/hooks\/prepare-commit-msg <<'EOF'\$/,/^    chmod +x \.git\/hooks\/prepare-commit-msg\$/p" \
  "$source_dir/README.md" | sed 's/^    //')
[ -n "$recipe" ] || fail "the README has no prepare-commit-msg recipe"

# A home of its own (no configuration of the user's), the programs on the
# PATH, and a collection of two taglines where the recipe looks.
export HOME="$scratch/home" GIT_CONFIG_NOSYSTEM=1 PATH="$build:$PATH" QUIPSET_TERMINAL=none
unset XDG_CONFIG_HOME GIT_DIR GIT_WORK_TREE GIT_EDITOR GIT_AUTHOR_NAME GIT_COMMITTER_NAME || true
mkdir -p "$HOME/tags"
printf 'Joe\r\n-----\r\nMeasure twice, cut once.\r\n-----\r\nLook before\r\nyou leap.\r\n' \
  >"$HOME/tags/QUOTES.TXT"
(cd "$HOME/tags" && quillex QUOTES.TXT) >/dev/null </dev/null || fail "quillex failed"
first='Measure twice, cut once.'
second='Look before
you leap.'

repo=$scratch/repo
git init -q "$repo"
cd "$repo"
git config user.name Tester
git config user.email tester@example.org
sh -c "$recipe" || fail "the recipe's commands failed"
[ -x .git/hooks/prepare-commit-msg ] || fail "the recipe left no executable hook"

# The last commit's message: its subject, a blank line and one tagline.
tagline_of_last() {
  message=$(git log -1 --format=%B)
  case $message in
    "$1

$first") echo first ;;
    "$1

$second") echo second ;;
    *) fail "the message of \"$1\" is not it and a tagline: $message" ;;
  esac
}
change() {
  echo "$1" >>file
  git add file
}

change one
git commit -q -m "With -m"
tagline_of_last "With -m" >/dev/null

# In the editor, the message written on the first line, as a user does.
change two
GIT_EDITOR="sed -i '1s/^/In the editor/'" git commit -q
tagline_of_last "In the editor" >/dev/null

change three
GIT_EDITOR="sed -i '1s/^/With the diff/'" git commit -q -v
tagline_of_last "With the diff" >/dev/null

before=$(git log -1 --format=%B)
GIT_EDITOR=true git commit -q --amend
[ "$(git log -1 --format=%B)" = "$before" ] || fail "amending added to the message: $(git log -1 --format=%B)"

# A new tagline each commit, not one for ever: of two drawn at random, both
# come in 24 commits but once in eight million runs.
seen=
for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24; do
  change "$n"
  git commit -q -m "Commit $n"
  seen="$seen $(tagline_of_last "Commit $n")"
done
case $seen in *first*) ;; *) fail "the first tagline never came" ;; esac
case $seen in *second*) ;; *) fail "the second tagline never came" ;; esac

# Without the collection the commit goes on, with its message alone.
rm "$HOME/tags/QUOTES.TAG"
change last
git commit -q -m "No collection" 2>/dev/null
[ "$(git log -1 --format=%B)" = "No collection" ] || fail "without a collection: $(git log -1 --format=%B)"
echo "PASS: the README's git hook puts a new tagline in every commit message"
