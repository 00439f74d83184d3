#!/usr/bin/env bash
# Drives the completion scripts in one real shell, in a scratch directory
# of Quipset files, sources and a subdirectory: bash through the completion
# functions it has registered, fish through `complete -C`, zsh typing Tab in
# an interactive shell on tmux. A shell that is not installed skips the test
# (exit 77) with a note, but under CI (CI=true), which installs them all.
# With COMMAND_TABLE, a program that prints quipset's command table (a
# line "quipset" and the tool's options, then one a command: its name and
# its options), also checks that the script offers every command and every
# option of the table, and no other.
# Usage: completion_test.sh bash|fish|zsh COMPLETION_DIR [COMMAND_TABLE]
set -uo pipefail
shell=$1
dir=$(cd "$2" && pwd)
table=${3:-}
case $shell in
  bash | fish | zsh) ;;
  *)
    echo "usage: completion_test.sh bash|fish|zsh COMPLETION_DIR [COMMAND_TABLE]" >&2
    exit 2
    ;;
esac
# Run here, before the test moves into its scratch directory.
[ -z "$table" ] || table_lines=$("$table")
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A shell that is missing skips the test on a developer's machine and
# fails it in CI, which installs them all.
not_tried() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: CI installs what this test needs, yet: $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

scratch=$(mktemp -d)
tmux_socket=quipset-completion-$$
cleanup() {
  tmux -L "$tmux_socket" kill-server >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch" || exit 1
mkdir sub
touch A.TAG b.tag C.TXT 'my quotes.txt' sub/D.TAG sub/e.txt

# LINE|EXPECTED: the command line up to the cursor, then every candidate,
# sorted and separated by blanks (a candidate with a blank in it is written
# with an underscore). Directories end in a slash in fish, not in bash.
cases=(
  'quillex |C.TXT my_quotes.txt sub'
  'quillex sub/|sub/e.txt'
  'quillex --|--help --version'
  'quillex C.TXT |'
  'dawnlit |A A.TAG b.tag sub'
  'dawnlit sub/|sub/D sub/D.TAG'
  'dawnlit --|--help --version'
  'dawnlit A |c r'
  'dawnlit A c |'
  'quipset |add check dedupe edit extract grep help import list merge merge-driver pick remove shot show textconv verify'
  'quipset ve|verify'
  'quipset --|--help --raw --version'
  'quipset --raw sh|shot show'
  'quipset verify |A.TAG b.tag sub'
  'quipset verify A.TAG |A.TAG b.tag sub'
  'quipset list |A.TAG b.tag sub'
  'quipset list A.TAG |'
  'quipset show A.TAG |'
  'quipset extract --|--fortune --help --utf8'
  'quipset extract -o |C.TXT my_quotes.txt sub'
  'quipset extract -o C.TXT |A.TAG b.tag sub'
  'quipset extract -o C.TXT A.TAG |'
  'quipset import --|--author --fortune --from --help --keep-long --lines'
  'quipset import --from |cp437 iso-8859-1 iso-8859-15 utf-8 windows-1252'
  'quipset import --from cp437 |C.TXT my_quotes.txt sub'
  'quipset import --author Joe |C.TXT my_quotes.txt sub'
  'quipset import -o |C.TXT my_quotes.txt sub'
  'quipset check C.TXT |C.TXT my_quotes.txt sub'
  'quipset pick --|--daily --equal --help --list --max-chars --max-lines --min-chars --no-author'
  'quipset pick --max-lines 3 |A.TAG b.tag sub'
  'quipset pick --max-chars 80 --min-chars 3 |A.TAG b.tag sub'
  'quipset pick A.TAG |A.TAG b.tag c r sub'
  'quipset pick A.TAG b.tag |A.TAG b.tag c r sub'
  'quipset grep -|--help -c -i -l -v -w -x'
  'quipset grep |'
  'quipset grep word |A.TAG b.tag sub'
  'quipset shot |A.TAG C.TXT b.tag my_quotes.txt sub'
  'quipset add --|--author --dry-run --force --from --from-mail --help'
  'quipset add --from |cp437 iso-8859-1 iso-8859-15 utf-8 windows-1252'
  'quipset add A.TAG |'
  'quipset remove |A.TAG b.tag sub'
  'quipset merge -o |A.TAG b.tag sub'
  'quipset merge -o OUT.TAG A.TAG |A.TAG b.tag sub'
  'quipset dedupe |A.TAG b.tag sub'
  'quipset edit |A.TAG b.tag sub'
  'quipset edit A.TAG |'
  'quipset textconv |A.TAG b.tag sub'
  'quipset textconv A.TAG |'
  'quipset merge-driver --|--author --help'
  'quipset merge-driver A.TAG b.tag |A.TAG b.tag sub'
  'quipset help |add check dedupe edit extract grep help import list merge merge-driver pick remove shot show textconv verify'
)

sorted_words() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'; }

# The commands and options of quipset's table: after the command word or
# `help` every command; after a lone dash the options of the tool, or of
# the command and its --help.
if [ -n "$table" ]; then
  if [[ ${table_lines:-} == quipset* ]]; then
    names=help
    while read -r name options; do
      if [ "$name" = quipset ]; then
        cases+=("quipset --|$(sorted_words <<<"$options")")
      else
        names="$names $name"
        cases+=("quipset $name -|$(sorted_words <<<"--help $options")")
      fi
    done <<<"$table_lines"
    cases+=("quipset |$(sorted_words <<<"$names")" "quipset help |$(sorted_words <<<"$names")")
  else
    fail "$table did not print the command table"
  fi
fi

# bash: the function `complete -p` names, called as readline would.
bash_candidates() {
  bash --norc --noprofile -c '
    source "$1/quipset.bash" || exit 1
    read -r -a words <<<"$2"
    [[ $2 == *" " ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$2
    COMP_POINT=${#2}
    spec=$(complete -p "${words[0]}") || exit 1
    function=${spec#*-F }
    function=${function%% *}
    COMPREPLY=()
    "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$dir" "$1" | tr ' ' _ | tr '\n' ' '
}
if [ "$shell" = bash ]; then
  for program in quillex dawnlit quipset; do
    bash --norc --noprofile -c 'source "$1/quipset.bash"; complete -p "$2"' bash "$dir" "$program" \
      >/dev/null 2>&1 || fail "bash: no completion registered for $program"
  done
  for c in "${cases[@]}"; do
    line=${c%%|*} expected=${c#*|}
    got=$(bash_candidates "$line" | sorted_words)
    [ "$got" = "$expected" ] || fail "bash: '$line' offers '$got', expected '$expected'"
  done
fi

# fish: `complete -C` lists what Tab would offer, a description after a tab.
if [ "$shell" = fish ]; then
  command -v fish >/dev/null 2>&1 || not_tried "fish is not installed"
  for c in "${cases[@]}"; do
    line=${c%%|*} expected=${c#*|}
    expected=$(for word in $expected; do
      [ -d "${word%/}" ] && [ "${word%/}" = "$word" ] && word=$word/
      printf '%s ' "$word"
    done | sorted_words)
    got=$(fish --no-config -c 'source $argv[1]/quipset.fish; complete -C $argv[2]' \
      "$dir" "$line" | cut -f1 | tr ' ' _ | tr '\n' ' ' | sorted_words)
    [ "$got" = "$expected" ] || fail "fish: '$line' offers '$got', expected '$expected'"
  done
fi

# zsh: Tab in an interactive shell; the pane must then show every expected
# candidate (completed into the line when it is the only one) and no other
# name of the scratch directory or command. The cases are dealt out to a
# few shells on tmux side by side, each typing its own in turn.
if [ "$shell" = zsh ]; then
  command -v zsh >/dev/null 2>&1 || not_tried "zsh is not installed"
  command -v tmux >/dev/null 2>&1 || not_tried "tmux is not installed"
  cat >"$scratch/.zshrc" <<ZSHRC
fpath=("$dir" \$fpath)
autoload -Uz compinit && compinit -u -D
PS1='zsh-ready> '
# List the candidates even when Tab also inserts their common prefix.
setopt no_list_ambiguous
# Ctrl-X Ctrl-Y, typed after Tab, sets the window title to a count of its
# uses. zsh reads its keys in turn, so once the title shows the count, zsh
# has done with the Tab before it and drawn all it shows.
typeset -i tab_marks=0
tab-mark() { zle -R; print -n "\\e]2;tab-done-\$((++tab_marks))\\a" >/dev/tty; }
zle -N tab-mark
bindkey '^X^Y' tab-mark
ZSHRC
  # The checks below feed grep -q from here-strings, not pipes: grep -q ends
  # at its first match, and under pipefail the writer it leaves behind, cut
  # off, would make a match count as none.
  # The pane of this shard's shell ($session).
  pane() { tmux -L "$tmux_socket" capture-pane -p -t "$session"; }
  keys() { tmux -L "$tmux_socket" send-keys -t "$session" "$@"; }
  # Waits until the pane's text matches the pattern $1, up to 30 s: a busy
  # machine can take seconds over a completion.
  wait_for() {
    for _ in $(seq 600); do
      grep -q -- "$1" <<<"$(pane)" && return 0
      sleep 0.05
    done
    return 1
  }
  # Waits, up to 10 s (the caller asks again), for a cleared screen: the
  # prompt alone on its first line and nothing below it, so nothing of the
  # last case is left to be read as this one's.
  wait_for_fresh_prompt() {
    for _ in $(seq 200); do
      [ "$(pane | sed '/^ *$/d')" = "zsh-ready>" ] && return 0
      sleep 0.05
    done
    return 1
  }
  # Waits, up to 30 s, for the window title to show that zsh has done with
  # everything typed before the $1-th Ctrl-X Ctrl-Y.
  wait_for_mark() {
    for _ in $(seq 600); do
      [ "$(tmux -L "$tmux_socket" display-message -p -t "$session" '#{pane_title}')" = \
        "tab-done-$1" ] && return 0
      sleep 0.05
    done
    return 1
  }
  # A name with a blank is looked for by what follows its last blank.
  all_names="A.TAG b.tag C.TXT quotes.txt sub D.TAG e.txt --help --version --raw --fortune
    --utf8 --author --keep-long --lines --from -o --no-author --max-lines --max-chars --min-chars
    --equal --list -i -v -c -w -x --force check extract grep import list pick shot show verify add
    remove merge
    dedupe edit"
  # Matches $1 as a whole name: after the line's start, a blank or a slash,
  # and before a blank, a slash or the line's end.
  name_pattern() { printf '\\(^\\| \\|/\\)%s\\( \\|/\\|$\\)' "${1//./\\.}"; }
  # Types every $2-th case from the $1-th on (counted from 0) into a shell
  # of its own; ends with the number of its failures.
  zsh_shard() {
    local session=zsh$1 n=-1 marks=0 c line expected fresh missing wanted word shown inserted
    local listed names
    tmux -L "$tmux_socket" new-session -d -s "$session" -x 200 -y 50 \
      "cd '$scratch' && ZDOTDIR='$scratch' TERM=xterm zsh -i"
    wait_for '^zsh-ready>' || fail "zsh: no prompt: $(pane)"
    for c in "${cases[@]}"; do
      line=${c%%|*} expected=${c#*|}
      # Lines that offer nothing prove little here.
      [ -n "$expected" ] || continue
      n=$((n + 1))
      [ $((n % $2)) -eq "$1" ] || continue
      # A busy machine may still be listing the last case's candidates when
      # the interrupt comes, and zsh drops it: ask again a few times.
      fresh=
      for _ in 1 2 3 4; do
        keys C-c
        keys C-l
        if wait_for_fresh_prompt; then fresh=1; break; fi
      done
      [ -n "$fresh" ] || { fail "zsh: the prompt did not come back: $(pane)"; continue; }
      keys -l "$line"
      keys Tab
      marks=$((marks + 1))
      keys C-x C-y
      # What Tab shows once zsh has done with it.
      wait_for_mark "$marks" || { fail "zsh: '$line': Tab never ended: $(pane)"; continue; }
      shown=$(pane)
      missing= wanted=
      for word in $expected; do
        # A list shows a file under a directory by its own name.
        word=${word##*_}
        word=${word##*/}
        wanted="$wanted $word"
        grep -q -- "$(name_pattern "$word")" <<<"$shown" || missing="$missing $word"
      done
      [ -z "$missing" ] || { fail "zsh: '$line' does not offer$missing: $shown"; continue; }
      # A completion function that fails says so on the terminal, as
      # "function:line: message", whatever it offered besides.
      if grep -Eq '^[_[:alnum:]-]+:[0-9]+: ' <<<"$shown"; then
        fail "zsh: '$line' prints an error: $shown"
        continue
      fi
      # The names shown: what Tab put into the line, and the list without the
      # descriptions after " -- ".
      inserted=$(printf '%s\n' "$shown" | sed -n '1s/^zsh-ready> //p')
      listed=$(printf '%s\n' "$shown" | sed '1d; s/ -- .*//')
      names=$(printf '%s\n%s\n' "${inserted#"$line"}" "$listed")
      for word in $all_names; do
        case " $wanted $line " in *" $word "*) continue ;; esac
        if grep -q -- "$(name_pattern "$word")" <<<"$names"; then
          fail "zsh: '$line' offers $word too: $shown"
        fi
      done
    done
    return $((failures > 100 ? 100 : failures))
  }
  shards=4
  shard_pids=()
  for shard in $(seq 0 $((shards - 1))); do
    (zsh_shard "$shard" "$shards") &
    shard_pids+=($!)
  done
  for pid in "${shard_pids[@]}"; do
    wait "$pid"
    failures=$((failures + $?))
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "PASS: $shell completes quillex, dawnlit and quipset"
