#!/usr/bin/env bash
# Times quillex, dawnlit and quipset's check and pick side by side with the
# fortune tools a user would pick instead, and with the floor (quillex's file
# work alone: bench/quillex_floor), quipset's extract and verify beside cat
# and cksum of the same file, then prints one table of medians, ratios and
# peak memory.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-bench in the source tree; the project is built
# there in release mode. ROUNDS (default 11) is the number of rounds of each
# comparison; within a round its commands take turns. BENCH_DIR is where the
# collections are written and the commands run (default: a new directory in
# /dev/shm when there is one, so the disk's flush latency, which varies from
# machine to machine, does not decide the comparison; otherwise in TMPDIR).
# The table names the file system, and when TMPDIR lies on another one it
# shows one more row: quillex there, its flush to the disk included.
# The programs are built with the hardening the package gets, and checked
# for it before they are timed; HARDENING=OFF builds them without, to
# compare (in another BUILD_DIR). JOBS (default: every core) is how many
# compile jobs the build runs at once.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")
rounds=${ROUNDS:-11}
hardening=${HARDENING:-ON}

say() { printf '%s\n' "$*" >&2; }

# The path of a tool: on PATH, or in the directories Debian puts games and
# administration tools in, which are often not on PATH.
find_tool() {
  local dir
  if command -v "$1" >/dev/null 2>&1; then
    command -v "$1"
    return 0
  fi
  for dir in /usr/games /usr/local/games /usr/sbin /sbin; do
    if [ -x "$dir/$1" ]; then
      echo "$dir/$1"
      return 0
    fi
  done
  return 1
}

# --- What the comparisons need -------------------------------------------

missing=()
{ find_tool strfile && find_tool fortune; } >/dev/null || missing+=(fortune-mod)
[ -x /usr/bin/time ] || missing+=(time)
find_tool tmux >/dev/null || missing+=(tmux)
fortunes_dir=/usr/share/games/fortunes
[ -f "$fortunes_dir/fortunes" ] || missing+=(fortunes)
if ((${#missing[@]})); then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  say "installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
strfile=$(find_tool strfile)
fortune=$(find_tool fortune)
tmux=$(find_tool tmux)

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
say "building in $build (release)"
build_log=$(mktemp)
# build TARGET...: quiet unless it fails.
build() {
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "$@" >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 1; }
}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIPSET_HARDENING="$hardening" >"$build_log" 2>&1 ||
  { cat "$build_log" >&2; exit 1; }
build quillex dawnlit quipset make_sources quillex_floor
micro=
# Built when Google Benchmark was found.
if cmake --build "$build" --target help 2>/dev/null | grep -w micro_bench >/dev/null; then
  build micro_bench
  micro=$build/bench/micro_bench
fi
quillex=$build/quillex
quillex_floor=$build/bench/quillex_floor
dawnlit=$build/dawnlit
quipset=$build/quipset
if [ "$hardening" = ON ]; then
  # Shown, not fatal: glibc fortifies fewer calls for clang's C++.
  if sh "$root/packaging/hardening_check.sh" "$quillex" "$dawnlit" "$quipset" >"$build_log" 2>&1; then
    built_with="built with the package's hardening (PIE, RELRO, BIND_NOW, stack protector, fortified calls)"
  else
    built_with="built with the package's hardening flags, where $(grep -h '^FAIL: ' "$build_log" |
      sed "s|^FAIL: $build/||" | paste -sd ';' - | sed 's/;/; /g')"
  fi
  cat "$build_log" >&2
else
  built_with="built without hardening"
fi
rm -f "$build_log"
# Every fortune file the fortunes package installs: not the strfile indexes
# (.dat), nor the .u8 links to the same files.
mapfile -t fortune_files < <(find "$fortunes_dir" -maxdepth 1 -type f ! -name '*.dat' ! -name '*.u8' | sort)

if [ -n "${BENCH_DIR:-}" ]; then
  mkdir -p "$BENCH_DIR"
  work=$(mktemp -d "$BENCH_DIR/quipset-bench.XXXXXX")
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d /dev/shm/quipset-bench.XXXXXX)
else
  work=$(mktemp -d)
fi
disk_dir=
tmux_socket=$work/tmux.socket
cleanup() {
  "$tmux" -S "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work" ${disk_dir:+"$disk_dir"}
}
trap cleanup EXIT
cd "$work"
"$build/bench/make_sources" "$work"

# Headless everywhere, except where a run asks for the terminal.
export QUIPSET_TERMINAL=none

# --- Timing ------------------------------------------------------------------

declare -A times  # label -> microseconds of each round, blank-separated

# timed LABEL COMMAND...: runs the command once and records its wall time.
timed() {
  local label=$1
  shift
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  times[$label]+="$((${end/./} - ${start/./})) "
}

# The median, first quartile and third quartile of a label's times, in µs.
quartiles() {
  printf '%s\n' ${times[$1]} | sort -n | awk '
    { t[NR] = $1 }
    function at(q,   i, f) { i = 1 + (NR - 1) * q; f = int(i); return t[f] + (i - f) * (t[f + 1] - t[f]) }
    END { t[NR + 1] = t[NR]; printf "%.0f %.0f %.0f\n", at(0.5), at(0.25), at(0.75) }'
}
median() { quartiles "$1" | cut -d' ' -f1; }

# Peak resident memory of one run, in KiB.
peak_kib() {
  /usr/bin/time -f %M -o "$work/peak" "$@" </dev/null >/dev/null 2>&1
  tail -n 1 "$work/peak"
}

# The commands compared. Each must succeed: set -e ends the run otherwise.
quillex_headless() { "$quillex" "$1" </dev/null >/dev/null; }
strfile_index() { "$strfile" -s "$1" "$1.dat" >/dev/null; }
# The floor of a quillex run: its file work alone, writing as many bytes as
# the .TAG quillex makes of the source has (taken once, by tag_bytes).
declare -A tag_bytes
tag_bytes() {
  "$quillex" "$1" </dev/null >/dev/null
  tag_bytes[$1]=$(stat -c %s "${1%.*}.TAG")
}
floor_io() { "$quillex_floor" "$1" "${tag_bytes[$1]}" floor.TAG; }
dawnlit_random() { "$dawnlit" "$1" R </dev/null >/dev/null; }
fortune_show() { "$fortune" "$work/$1" >/dev/null; }
import_fortunes() { "$quipset" import --fortune "${fortune_files[@]}" >imported.txt 2>/dev/null; }
cat_fortunes() { cat "${fortune_files[@]}" >cat.out; }
# The same through a pipe, as cat_pipe is below.
cat_fortunes_pipe() { cat "${fortune_files[@]}" | cat >cat.out; }
strfile_each() {
  local file
  for file in "${fortune_files[@]}"; do "$strfile" -s "$file" "indexes/${file##*/}.dat" >/dev/null; done
}
quipset_check() { "$quipset" check "$1" >/dev/null; }
# grep and its peer on the same taglines as UTF-8 text, in the same UTF-8
# locale; ARGUMENT is FILE,PATTERN. The output goes to a file: GNU grep
# stops at the first match when it writes to /dev/null. Exit 1 is no match.
quipset_grep() { LC_ALL=C.UTF-8 "$quipset" grep "${1#*,}" "${1%%,*}.TAG" >grep.out || [ $? -eq 1 ]; }
grep_e() { LC_ALL=C.UTF-8 grep -E "${1#*,}" "${1%%,*}.utf8" >grep.out || [ $? -eq 1 ]; }
pick_random() { "$quipset" pick "$1" r >/dev/null; }
# pick over the first N collections of Debian's fortune files converted one
# by one, and fortune over the same N files.
pick_many() { "$quipset" pick "${many_tags[@]:0:$1}" r >/dev/null; }
fortune_many() { "$fortune" "${fortune_files[@]:0:$1}" >/dev/null; }
# extract in its three forms, and its peer, into files as a user would.
extract_source() { "$quipset" extract "$1" >extract.out; }
extract_utf8() { "$quipset" extract --utf8 "$1" >extract.out; }
extract_fortune() { "$quipset" extract --fortune "$1" >extract.out; }
cat_file() { cat "$1" >cat.out; }
# cat through a pipe: where cat copies a file to a file inside the kernel
# (copy_file_range), this is cat with the bytes through its own buffer.
cat_pipe() { cat "$1" | cat >cat.out; }
verify_file() { "$quipset" verify "$1" >/dev/null; }
cksum_file() { cksum "$1" >/dev/null; }

# alternate ROUNDS SPEC...: every round runs each command once, in turn,
# after one untimed run of each to warm the caches. A SPEC is
# LABEL=FUNCTION:ARGUMENT.
alternate() {
  local spec round turns=$1
  shift
  for spec in "$@"; do
    local call=${spec#*=}
    "${call%%:*}" "${call#*:}"
  done
  for ((round = 0; round < turns; round++)); do
    for spec in "$@"; do
      local label=${spec%%=*} call=${spec#*=}
      timed "$label" "${call%%:*}" "${call#*:}"
    done
  done
}

declare -A peak
sizes=(100 4096 65535)
for size in "${sizes[@]}"; do
  say "quillex, strfile and the floor on $size taglines"
  tag_bytes "quotes$size.txt"
  alternate "$rounds" "quillex$size=quillex_headless:quotes$size.txt" \
            "strfile$size=strfile_index:quotes$size" \
            "floor$size=floor_io:quotes$size.txt"
  peak[quillex$size]=$(peak_kib "$quillex" "quotes$size.txt")
  peak[strfile$size]=$(peak_kib "$strfile" -s "quotes$size" "quotes$size.dat")
done

say "quipset import --fortune and strfile over the ${#fortune_files[@]} files of $fortunes_dir"
mkdir -p indexes
alternate "$rounds" "import_fortunes=import_fortunes:" "strfile_fortunes=strfile_each:" \
          "cat_fortunes=cat_fortunes:" "cat_fortunes_pipe=cat_fortunes_pipe:"
peak[import_fortunes]=$(peak_kib "$quipset" import --fortune "${fortune_files[@]}")
# 100 MB on one line, for import --fortune after a short entry and for add:
# each leaves it out once it has read what a tagline can hold, so the time
# stays flat however long the line.
{ printf 'A short entry\n%%\n'; head -c 100000000 /dev/zero | tr '\0' a; } >long_line.txt
import_long() { "$quipset" import --fortune --from utf-8 long_line.txt >long.out 2>/dev/null; }
add_long() { head -c 100000000 /dev/zero | tr '\0' a | "$quipset" add add_long.TAG >/dev/null 2>&1 || true; }
say "quipset import --fortune and add on 100 MB of one line"
alternate "$rounds" "import_long=import_long:" "add_long=add_long:"
peak[import_long]=$(peak_kib "$quipset" import --fortune --from utf-8 long_line.txt)
# grep on the 65535 taglines and on the fortunes imported, with hits and
# without; grep -E reads the same taglines extracted as UTF-8.
"$quillex" imported.txt </dev/null >/dev/null
"$quillex" quotes65535.txt </dev/null >/dev/null
for collection in imported quotes65535; do "$quipset" extract --utf8 "$collection.TAG" >"$collection.utf8"; done
grep_hits=('quotes65535,sysop.*modem$' 'imported,love|death')
grep_misses=('quotes65535,[0-9]{5}x' 'imported,[0-9]{5}x')
say "quipset grep and grep -E on 65535 taglines and on the fortunes"
for i in 0 1; do
  alternate "$rounds" "grep_hit$i=quipset_grep:${grep_hits[i]}" "grep_e_hit$i=grep_e:${grep_hits[i]}" \
            "grep_miss$i=quipset_grep:${grep_misses[i]}" "grep_e_miss$i=grep_e:${grep_misses[i]}"
done
# A pattern of nested repetitions, which takes a backtracking engine
# exponential time, on the 65535 taglines.
grep_nested='quotes65535,(x+x+)+y'
alternate "$rounds" "grep_nested=quipset_grep:$grep_nested" "grep_e_nested=grep_e:$grep_nested"
# add and dedupe rewrite the collection, so each timed run starts from a
# fresh copy made outside its timing. A full collection takes no more
# taglines: add goes to the 65535 taglines less their last, and makes them
# 65535 again, taking turns with quillex converting their source.
"$quipset" remove quotes65535.TAG 65534 >/dev/null
cp quotes65535.TAG add_base.TAG
"$quillex" quotes65535.txt </dev/null >/dev/null
add_to() { "$quipset" add add.TAG "A tagline the benchmark adds, whose words no other has" >/dev/null; }
dedupe_copy() { "$quipset" dedupe dedupe.TAG >/dev/null 2>&1; }
sort_unique() { sort -u "$1" >sort.out; }
say "quipset add to 65534 taglines and quillex on 65535; quipset dedupe and sort -u on the fortunes"
cp add_base.TAG add.TAG && add_to && quillex_headless quotes65535.txt
cp imported.TAG dedupe.TAG && dedupe_copy && sort_unique imported.utf8
for ((round = 0; round < rounds; round++)); do
  cp add_base.TAG add.TAG
  timed add65535 add_to
  timed add_quillex quillex_headless quotes65535.txt
  cp imported.TAG dedupe.TAG
  timed dedupe_fortunes dedupe_copy
  timed sort_fortunes sort_unique imported.utf8
done
# git's merge driver on a collection of 65535 taglines once merged: an
# ancestor of 65533 and a side each adding one of its own. The driver writes
# into ours, so each timed run starts from a fresh copy made outside its
# timing; quipset merge reads the same three files into a new one.
cp add_base.TAG merge_base.TAG
"$quipset" remove merge_base.TAG 65533 >/dev/null
cp merge_base.TAG merge_ours.TAG
"$quipset" add merge_ours.TAG "A tagline only ours has, and no other" >/dev/null
cp merge_base.TAG merge_theirs.TAG
"$quipset" add merge_theirs.TAG "A tagline only theirs has, and no other" >/dev/null
merge_driver() { "$quipset" merge-driver merge_base.TAG merge.TAG merge_theirs.TAG >/dev/null; }
merge_files() {
  "$quipset" merge -o merged.TAG merge_base.TAG merge_ours.TAG merge_theirs.TAG >/dev/null 2>&1
}
say "quipset merge-driver and merge on 65535 taglines"
cp merge_ours.TAG merge.TAG && merge_driver && merge_files
for ((round = 0; round < rounds; round++)); do
  cp merge_ours.TAG merge.TAG
  timed merge_driver merge_driver
  timed merge_files merge_files
done
[ "$("$quipset" verify merge.TAG)" = "merge.TAG: sound, 65535 taglines" ] ||
  { say "the merge driver's merge is not the 65535 taglines"; exit 1; }
cp merge_ours.TAG merge.TAG
peak[merge_driver]=$(peak_kib "$quipset" merge-driver merge_base.TAG merge.TAG merge_theirs.TAG)
# quillex over its own collection, which it reads to find what a rebuild
# would drop, beside quillex where no collection is there yet: each round
# removes the new collection outside its timing. The rename over the old
# file frees its pages, part of any rebuild over a collection; a third run
# replaces one kept under a second name too (made and removed outside its
# timing), so that the rename frees nothing: what the compare itself costs.
mkdir -p over none linked
cp quotes65535.txt over/ && cp quotes65535.txt none/ && cp quotes65535.txt linked/
quillex_in() { (cd "$1" && "$quillex" quotes65535.txt </dev/null >/dev/null); }
quillex_in over
quillex_in linked
for ((round = 0; round < rounds; round++)); do
  rm -f none/quotes65535.TAG
  timed quillex_none quillex_in none
  timed quillex_over quillex_in over
  ln linked/quotes65535.TAG linked.TAG
  timed quillex_linked quillex_in linked
  rm linked.TAG
done
cp add_base.TAG add.TAG
peak[add65535]=$(peak_kib "$quipset" add add.TAG "A tagline the benchmark adds, whose words no other has")
cp imported.TAG dedupe.TAG
peak[dedupe_fortunes]=$(peak_kib "$quipset" dedupe dedupe.TAG)
say "quipset extract, verify, cat and cksum on 65535 taglines"
"$quillex" quotes_full.txt </dev/null >/dev/null
alternate "$rounds" "extract_source=extract_source:quotes65535.TAG" "extract_cat=cat_file:quotes65535.TAG" \
          "extract_utf8=extract_utf8:quotes65535.TAG" "extract_fortune=extract_fortune:quotes65535.TAG" \
          "extract_cat_pipe=cat_pipe:quotes65535.TAG"
alternate "$rounds" "verify=verify_file:quotes65535.TAG" "cksum=cksum_file:quotes65535.TAG"
for size in 65535 _full; do
  peak[extract_source$size]=$(peak_kib "$quipset" extract "quotes$size.TAG")
  peak[extract_utf8$size]=$(peak_kib "$quipset" extract --utf8 "quotes$size.TAG")
  peak[extract_fortune$size]=$(peak_kib "$quipset" extract --fortune "quotes$size.TAG")
done
peak[verify]=$(peak_kib "$quipset" verify quotes65535.TAG)
# The commands that change a collection, at full size: merge of two halves
# beside cat of both, dedupe beside sort -u of the same text, add and
# remove of one tagline beside quillex converting the collection's source,
# each rewrite on a fresh copy made outside its timing; then the imports
# beside cat of their input. Their memory is the same whatever the
# collection's size: each row's peak is taken on the 25 MB collection too.
"$quipset" extract --fortune quotes_full.TAG >quotes_full.fortune
"$quipset" extract --utf8 quotes_full.TAG >quotes_full.utf8
first_half() { cp "$1.TAG" "$2.TAG" && "$quipset" remove "$2.TAG" $(seq "$3" $(($4 - 1))) >/dev/null; }
for size in 65535 _full; do
  count=$("$quipset" verify "quotes$size.TAG" | awk '{ print $NF == "taglines" ? $(NF - 1) : $NF }')
  half=$((count / 2))
  first_half "quotes$size" "half_a$size" "$half" "$count"
  first_half "quotes$size" "half_b$size" 0 "$half"
done
merge_halves() { "$quipset" merge -o merged.TAG "half_a$1.TAG" "half_b$1.TAG" >/dev/null 2>&1; }
cat_halves() { cat "half_a$1.TAG" "half_b$1.TAG" >cat.out; }
edit_copy() { cp quotes_full.TAG edit.TAG; }
dedupe_full() { "$quipset" dedupe edit.TAG >/dev/null 2>&1; }
add_full() { "$quipset" add edit.TAG "A tagline the benchmark adds, whose words no other has" >/dev/null; }
remove_full() { "$quipset" remove edit.TAG 1000 >/dev/null; }
# edit on a terminal, which script gives it, its editor a script that
# changes one line of the text.
printf '#!/bin/sh\nsed -i "5s/^./X/" "$1"\n' >"$work/edit_one_line.sh"
chmod +x "$work/edit_one_line.sh"
# edit_on_terminal [PREFIX...]: quipset edit edit.TAG, PREFIX before it (/usr/bin/time).
edit_on_terminal() {
  VISUAL="$work/edit_one_line.sh" TMPDIR="$work" script -qec "$* '$quipset' edit edit.TAG" /dev/null \
    </dev/null >/dev/null 2>&1
}
edit_full() { edit_on_terminal; }
import_plain() { "$quipset" import "$1" >import.out 2>/dev/null; }
import_fortune() { "$quipset" import --fortune "$1" >import.out 2>/dev/null; }
say "quipset merge, dedupe, add and remove at full size; import beside cat"
alternate "$rounds" "merge_halves=merge_halves:65535" "cat_halves=cat_halves:65535"
edit_copy && dedupe_full && add_full && remove_full && edit_copy && edit_full
for ((round = 0; round < rounds; round++)); do
  edit_copy
  timed dedupe_full dedupe_full
  timed sort_full sort_unique quotes_full.utf8
  edit_copy
  timed add_full add_full
  timed edit_quillex quillex_headless quotes_full.txt
  edit_copy
  timed remove_full remove_full
  edit_copy
  timed edit_full edit_full
done
alternate "$rounds" "import_plain=import_plain:quotes65535.txt" "import_plain_cat=cat_file:quotes65535.txt" \
          "import_plain_cat_pipe=cat_pipe:quotes65535.txt" \
          "import_fortune=import_fortune:quotes65535" "import_fortune_cat=cat_file:quotes65535" \
          "import_fortune_cat_pipe=cat_pipe:quotes65535"
for size in 65535 _full; do
  peak[merge$size]=$(peak_kib "$quipset" merge -o merged.TAG "half_a$size.TAG" "half_b$size.TAG")
done
edit_copy && peak[dedupe_full]=$(peak_kib "$quipset" dedupe edit.TAG)
edit_copy && peak[add_full]=$(peak_kib "$quipset" add edit.TAG "A tagline the benchmark adds, whose words no other has")
edit_copy && peak[remove_full]=$(peak_kib "$quipset" remove edit.TAG 1000)
# Its peak taken inside the terminal script gives it: quipset's own (and its editor's).
edit_copy && edit_on_terminal /usr/bin/time -f %M -o "'$work/peak'" && peak[edit_full]=$(tail -n 1 "$work/peak")
peak[import_plain]=$(peak_kib "$quipset" import quotes65535.txt)
peak[import_plain_full]=$(peak_kib "$quipset" import quotes_full.txt)
peak[import_fortune]=$(peak_kib "$quipset" import --fortune quotes65535)
# Its entries are of nine lines (eight and the author's), kept.
peak[import_fortune_full]=$(peak_kib "$quipset" import --fortune --keep-long quotes_full.fortune)
say "quipset check and quillex on 65535 taglines"
alternate "$rounds" "check_quillex=quillex_headless:quotes65535.txt" \
          "check65535=quipset_check:quotes65535.txt"
peak[check65535]=$(peak_kib "$quipset" check quotes65535.txt)

say "quillex and the floor on the 25 MB source"
tag_bytes quotes_long.txt
alternate "$rounds" "quillex_long=quillex_headless:quotes_long.txt" "floor_long=floor_io:quotes_long.txt"
peak[quillex_long]=$(peak_kib "$quillex" quotes_long.txt)
peak[import100]=$(peak_kib "$quipset" import quotes100.txt)
peak[import_long]=$(peak_kib "$quipset" import quotes_long.txt)

# A line of 256 MB, of NULs and of letters: a line's end is found as fast
# whatever the line's bytes are. The runs end at the over-long author line
# (code 5) once the line has been read to its end.
head -c 268435456 /dev/zero >line_nul.txt
head -c 268435456 /dev/zero | tr '\0' A >line_letters.txt
quillex_long_line() { "$quillex" "$1" </dev/null >/dev/null 2>&1 || [ $? -eq 5 ]; }
say "quillex on a 256 MB line of NULs and of letters"
alternate "$rounds" "line_nul=quillex_long_line:line_nul.txt" \
          "line_letters=quillex_long_line:line_letters.txt"
rm -f line_nul.txt line_letters.txt

# The same run where the temporary directory is, when that is a disk: the
# flush of the finished file (fsync) is then part of the time.
fs_type() { stat -f -c %T "$1"; }
other_tmp=${TMPDIR:-/tmp}
if [ "$(fs_type "$other_tmp")" != "$(fs_type "$work")" ]; then
  disk_dir=$(mktemp -d "$other_tmp/quipset-bench.XXXXXX")
  cp quotes65535.txt "$disk_dir/"
  say "quillex on 65535 taglines on $(fs_type "$disk_dir")"
  cd "$disk_dir"
  alternate "$rounds" "quillex_disk=quillex_headless:quotes65535.txt"
  cd "$work"
fi

# quillex on a real terminal: a tmux pane of 80x25. The pane runs both
# kinds of run in turn and times them itself; tmux's pipe-pane collects
# every byte the terminal runs send to the pane.
say "quillex in tmux and headless on the 25 MB source"
cat >"$work/in_pane.sh" <<EOF
export LC_ALL=C
cd "$work"
"$tmux" -S "$tmux_socket" wait-for go
for ((round = 0; round <= $rounds; round++)); do
  start=\$EPOCHREALTIME
  QUIPSET_TERMINAL=none "$quillex" quotes_long.txt </dev/null >/dev/null
  middle=\$EPOCHREALTIME
  env -u QUIPSET_TERMINAL "$quillex" quotes_long.txt
  end=\$EPOCHREALTIME
  # The first round warms the caches.
  if ((round > 0)); then
    echo "\$((\${middle/./} - \${start/./})) \$((\${end/./} - \${middle/./}))" >>pane_times
  fi
done
"$tmux" -S "$tmux_socket" wait-for -S done
EOF
"$tmux" -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 "bash '$work/in_pane.sh'"
"$tmux" -S "$tmux_socket" pipe-pane -O "cat >'$work/pane_bytes'"
"$tmux" -S "$tmux_socket" wait-for -S go
"$tmux" -S "$tmux_socket" wait-for done
sleep 0.5  # lets pipe-pane's reader drain
"$tmux" -S "$tmux_socket" kill-server 2>/dev/null || true
while read -r headless terminal; do
  times[pane_headless]+="$headless "
  times[pane_terminal]+="$terminal "
done <pane_times
pane_bytes=$(($(stat -c %s pane_bytes) / (rounds + 1)))

# All four in the same rounds: the two collections are compared with each
# other as well as with fortune. A run takes a few milliseconds, so more
# rounds keep the noise down.
quick_rounds=$((rounds * 5))
say "dawnlit, quipset pick and fortune on 100 and 65535 taglines"
alternate "$quick_rounds" "dawnlit100=dawnlit_random:quotes100.TAG" "fortune100=fortune_show:quotes100" \
          "dawnlit65535=dawnlit_random:quotes65535.TAG" "fortune65535=fortune_show:quotes65535" \
          "pick100=pick_random:quotes100.TAG" "pick65535=pick_random:quotes65535.TAG"
for size in 100 65535; do
  peak[dawnlit$size]=$(peak_kib "$dawnlit" "quotes$size.TAG" R)
  peak[fortune$size]=$(peak_kib "$fortune" "$work/quotes$size")
  peak[pick$size]=$(peak_kib "$quipset" pick "quotes$size.TAG" r)
done

# Each of Debian's fortune files a collection of its own, as a user would
# make it (import, then quillex), then pick and fortune over the first 1, 10
# and all of them, in the same rounds.
say "quipset pick and fortune over 1, 10 and ${#fortune_files[@]} of Debian's fortune files"
mkdir collections
many_tags=()
for file in "${fortune_files[@]}"; do
  name=${file##*/}
  "$quipset" import --fortune "$file" >"collections/$name.txt" 2>/dev/null
  (cd collections && "$quillex" "$name.txt" </dev/null >/dev/null)
  many_tags+=("collections/$name.TAG")
done
many_counts=(1 10 "${#fortune_files[@]}")
many_specs=()
for n in "${many_counts[@]}"; do
  many_specs+=("pick_many$n=pick_many:$n" "fortune_many$n=fortune_many:$n")
done
alternate "$quick_rounds" "${many_specs[@]}"
peak[pick_many]=$(peak_kib "$quipset" pick "${many_tags[@]}" r)

micro_csv=
if [ -n "$micro" ]; then
  say "micro-benchmarks"
  micro_csv=$("$micro" --benchmark_format=csv --benchmark_min_time=0.2 2>/dev/null)
fi

# --- The table ---------------------------------------------------------------

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# meets VALUE LIMIT: "yes" when value <= limit.
meets() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "yes" : "**no**" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
signed_mib() { awk -v k="$1" 'BEGIN { printf "%+.2f MiB", k / 1024 }'; }
size_of() {
  awk -v b="$(stat -c %s "$1")" 'BEGIN { if (b < 1e6) printf "%.0f KB", b / 1e3; else printf "%.1f MB", b / 1e6 }'
}
row() { printf '| %s | %s | %s | %s | %s | %s |\n' "$@"; }
# round_ratio A B: the median of A / B over the rounds, each pair of runs
# timed in the same round.
round_ratio() {
  paste <(printf '%s\n' ${times[$1]}) <(printf '%s\n' ${times[$2]}) |
    awk '{ print $1 / $2 }' | sort -g | awk '{ r[NR] = $1 } END { printf "%.2f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

load_end=$(cut -d' ' -f1-3 /proc/loadavg)
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "Machine: $cpu, $(nproc) cores; $(uname -sr); files on $(fs_type "$work");" \
  "medians of $rounds rounds ($quick_rounds for dawnlit, pick and fortune); programs $built_with;" \
  "load average (1, 5, 15 minutes) $load_start at the start, $load_end at the end."
echo
row "Run" "Median" "Peak RSS" "Ratio" "Target" "Met"
row "---" "---:" "---:" "---:" "---" "---"
for size in "${sizes[@]}"; do
  q=$(median "quillex$size") s=$(median "strfile$size") f=$(median "floor$size")
  qf=$(round_ratio "quillex$size" "floor$size")
  what="$size taglines, $(size_of "quotes$size.txt")"
  row "quillex headless, $what" "$(ms "$q")" "$(mib "${peak[quillex$size]}")" "" "" ""
  if [ "$size" = 65535 ]; then
    row "strfile, same taglines" "$(ms "$s")" "$(mib "${peak[strfile$size]}")" \
        "quillex / strfile $(ratio "$q" "$s")" "≤ 0.5" "$(meets "$(ratio "$q" "$s")" 0.5)"
    row "floor: quillex's file work alone" "$(ms "$f")" "" \
        "quillex / floor $qf (median of rounds)" "≤ 1.5" "$(meets "$qf" 1.5)"
  else
    row "strfile, same taglines" "$(ms "$s")" "$(mib "${peak[strfile$size]}")" \
        "quillex / strfile $(ratio "$q" "$s")" "" ""
    row "floor: quillex's file work alone" "$(ms "$f")" "" "quillex / floor $qf (median of rounds)" "" ""
  fi
done
if [ -n "${times[quillex_disk]:-}" ]; then
  qd=$(median quillex_disk)
  row "quillex headless, 65535 taglines, on $(fs_type "$other_tmp") (fsync included)" "$(ms "$qd")" "" \
      "quillex / strfile $(ratio "$qd" "$(median strfile65535)")" "" ""
fi
what="65535 taglines, $(size_of quotes65535.TAG)"
for form in source utf8 fortune; do
  case $form in source) option= ;; *) option=" --$form" ;; esac
  r=$(round_ratio "extract_$form" extract_cat)
  rp=$(round_ratio "extract_$form" extract_cat_pipe)
  row "quipset extract$option, $what" "$(ms "$(median "extract_$form")")" \
      "$(mib "${peak[extract_${form}65535]}")" \
      "extract / cat $r, / cat through a pipe $rp (medians of rounds)" "≤ 1.5" "$(meets "$r" 1.5)"
done
row "cat of the same .TAG into a file" "$(ms "$(median extract_cat)")" "" "" "" ""
row "cat of the same .TAG through a pipe into a file" "$(ms "$(median extract_cat_pipe)")" "" "" "" ""
most=0
for form in source utf8 fortune; do
  ((peak[extract_${form}_full] > most)) && most=${peak[extract_${form}_full]}
done
row "quipset extract peak RSS, each form, $(size_of quotes_full.TAG) collection" "" \
    "$(mib "${peak[extract_source_full]}"), $(mib "${peak[extract_utf8_full]}"), $(mib "${peak[extract_fortune_full]}")" \
    "" "≤ 8 MiB" "$(meets "$most" 8192)"
r=$(round_ratio verify cksum)
row "quipset verify, $what" "$(ms "$(median verify)")" "$(mib "${peak[verify]}")" \
    "verify / cksum $r (median of rounds)" "≤ 1.2" "$(meets "$r" 1.2)"
row "cksum of the same .TAG" "$(ms "$(median cksum)")" "" "" "" ""
cq=$(median check_quillex) c=$(median check65535)
row "quillex headless, 65535 taglines (turns with the next row)" "$(ms "$cq")" "" "" "" ""
row "quipset check, same source" "$(ms "$c")" "$(mib "${peak[check65535]}")" \
    "check / quillex $(ratio "$c" "$cq")" "≤ 0.6" "$(meets "$(ratio "$c" "$cq")" 0.6)"
ql=$(median quillex_long) fl=$(median floor_long)
row "quillex headless, 65535 taglines after long runs of lines, $(size_of quotes_long.txt)" \
    "$(ms "$ql")" "$(mib "${peak[quillex_long]}")" "" "" ""
row "floor: quillex's file work alone" "$(ms "$fl")" "" \
    "quillex / floor $(round_ratio quillex_long floor_long) (median of rounds)" "≤ 1.5" \
    "$(meets "$(round_ratio quillex_long floor_long)" 1.5)"
grown=$((peak[quillex_long] - peak[quillex100]))
row "quillex peak RSS, 25 MB source over 100 taglines" "" "$(signed_mib "$grown")" "" "≤ +4 MiB" \
    "$(meets "$grown" 4096)"
grown=$((peak[import_long] - peak[import100]))
row "quipset import peak RSS, 25 MB source over 100 taglines" "" "$(signed_mib "$grown")" "" \
    "≤ +4 MiB" "$(meets "$grown" 4096)"
ln=$(median line_nul) la=$(median line_letters)
row "quillex headless, a 256 MB line of NULs" "$(ms "$ln")" "" "" "" ""
row "quillex headless, a 256 MB line of letters" "$(ms "$la")" "" \
    "NULs / letters $(ratio "$ln" "$la")" "" ""
ph=$(median pane_headless) pt=$(median pane_terminal)
row "quillex headless, 25 MB source (turns with the next row)" "$(ms "$ph")" "" "" "" ""
row "quillex on a terminal (tmux 80x25), 25 MB source" "$(ms "$pt")" "" \
    "terminal / headless $(ratio "$pt" "$ph")" "≤ 1.05" "$(meets "$(ratio "$pt" "$ph")" 1.05)"
row "bytes sent to the terminal, one run" "$(awk -v b="$pane_bytes" 'BEGIN { printf "%.1f KB", b / 1e3 }')" \
    "" "" "a few hundred KB" "$(meets "$pane_bytes" 500000)"
fortune_bytes=$(cat "${fortune_files[@]}" | wc -c)
fi_=$(median import_fortunes) fs_=$(median strfile_fortunes)
row "quipset import --fortune, Debian's fortunes (${#fortune_files[@]} files, $(awk -v b="$fortune_bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'))" \
    "$(ms "$fi_")" "$(mib "${peak[import_fortunes]}")" "" "" ""
row "strfile, each of the same files" "$(ms "$fs_")" "" "import / strfile $(ratio "$fi_" "$fs_")" \
    "≤ 2" "$(meets "$(ratio "$fi_" "$fs_")" 2)"
r=$(round_ratio import_fortunes cat_fortunes)
rp=$(round_ratio import_fortunes cat_fortunes_pipe)
row "cat of the same files into a file" "$(ms "$(median cat_fortunes)")" "" \
    "import / cat $r, / cat through a pipe $rp (medians of rounds; cat copies file to file inside the kernel)" \
    "≤ 2" "$(meets "$r" 2)"
row "cat of the same files through a pipe into a file" "$(ms "$(median cat_fortunes_pipe)")" "" "" "" ""
row "quipset import --fortune, an entry of 100 MB on one line (left out)" \
    "$(ms "$(median import_long)")" "$(mib "${peak[import_long]}")" "" "" ""
row "quipset add, 100 MB on one line of standard input (refused)" "$(ms "$(median add_long)")" \
    "" "" "" ""
grep_names=("65535 taglines" "Debian's fortunes imported")
for i in 0 1; do
  for kind in hit miss; do
    if [ "$kind" = hit ]; then spec=${grep_hits[i]} found=$(LC_ALL=C.UTF-8 grep -cE "${grep_hits[i]#*,}" "${grep_hits[i]%%,*}.utf8"); what="$found lines found"
    else spec=${grep_misses[i]} what="nothing found"; fi
    r=$(round_ratio "grep_$kind$i" "grep_e_$kind$i")
    pattern=${spec#*,}
    row "quipset grep '${pattern//|/\\|}', ${grep_names[i]}, $what" "$(ms "$(median "grep_$kind$i")")" "" "" "" ""
    row "grep -E, same pattern on the same text in C.UTF-8" "$(ms "$(median "grep_e_$kind$i")")" "" \
        "grep / grep -E $r (median of rounds)" "≤ 2" "$(meets "$r" 2)"
  done
done
r=$(round_ratio grep_nested grep_e_nested)
row "quipset grep '${grep_nested#*,}', 65535 taglines, nothing found" "$(ms "$(median grep_nested)")" "" "" "" ""
row "grep -E, same pattern on the same text in C.UTF-8" "$(ms "$(median grep_e_nested)")" "" \
    "grep / grep -E $r (median of rounds)" "≤ 2" "$(meets "$r" 2)"
r=$(round_ratio add65535 add_quillex)
row "quipset add, to 65534 taglines (65535 after)" "$(ms "$(median add65535)")" "$(mib "${peak[add65535]}")" "" "" ""
row "quillex headless, 65535 taglines (turns with the row before)" "$(ms "$(median add_quillex)")" "" \
    "add / quillex $r (median of rounds)" "≤ 1.2" "$(meets "$r" 1.2)"
r=$(round_ratio merge_driver merge_files)
row "quipset merge-driver, 65533 taglines in common and one new on each side (65535 after)" \
    "$(ms "$(median merge_driver)")" "$(mib "${peak[merge_driver]}")" "" "" ""
row "quipset merge -o of the same three files (turns with the row before)" \
    "$(ms "$(median merge_files)")" "" "merge-driver / merge $r (median of rounds)" "≤ 2" \
    "$(meets "$r" 2)"
r=$(round_ratio quillex_over quillex_none)
row "quillex headless, 65535 taglines, no collection there" "$(ms "$(median quillex_none)")" "" "" "" ""
row "quillex over its own collection, compared before it is replaced" \
    "$(ms "$(median quillex_over)")" "" "over / none $r (median of rounds)" "≤ 1.2" "$(meets "$r" 1.2)"
r=$(round_ratio quillex_linked quillex_none)
row "the same, the collection kept under a second name too, so the rename frees none of its pages" \
    "$(ms "$(median quillex_linked)")" "" "linked / none $r (median of rounds): the compare alone" "" ""
r=$(round_ratio merge_halves cat_halves)
row "quipset merge of two halves of 65535 taglines, $(size_of half_a65535.TAG) and $(size_of half_b65535.TAG)" \
    "$(ms "$(median merge_halves)")" "$(mib "${peak[merge65535]}")" "" "" ""
row "cat of both into a file" "$(ms "$(median cat_halves)")" "" "merge / cat $r (median of rounds)" "≤ 2" \
    "$(meets "$r" 2)"
row "quipset merge peak RSS, two halves of $(size_of half_a_full.TAG) and $(size_of half_b_full.TAG)" "" \
    "$(mib "${peak[merge_full]}")" "" "≤ 8 MiB" "$(meets "${peak[merge_full]}" 8192)"
r=$(round_ratio dedupe_full sort_full)
row "quipset dedupe, $(size_of quotes_full.TAG) collection, nothing dropped" "$(ms "$(median dedupe_full)")" \
    "$(mib "${peak[dedupe_full]}")" "" "≤ 8 MiB" "$(meets "${peak[dedupe_full]}" 8192)"
row "sort -u of the same taglines as UTF-8 text" "$(ms "$(median sort_full)")" "" \
    "dedupe / sort -u $r (median of rounds)" "≤ 1.2" "$(meets "$r" 1.2)"
r=$(round_ratio add_full edit_quillex)
row "quipset add, one tagline to the $(size_of quotes_full.TAG) collection" "$(ms "$(median add_full)")" \
    "$(mib "${peak[add_full]}")" "add / quillex $r (median of rounds)" "≤ 1.2, ≤ 8 MiB" \
    "$(awk -v r="$r" -v k="${peak[add_full]}" 'BEGIN { print (r <= 1.2 && k <= 8192) ? "yes" : "**no**" }')"
r=$(round_ratio remove_full edit_quillex)
row "quipset remove, one tagline of the same collection" "$(ms "$(median remove_full)")" \
    "$(mib "${peak[remove_full]}")" "remove / quillex $r (median of rounds)" "≤ 1.2, ≤ 8 MiB" \
    "$(awk -v r="$r" -v k="${peak[remove_full]}" 'BEGIN { print (r <= 1.2 && k <= 8192) ? "yes" : "**no**" }')"
r=$(round_ratio edit_full edit_quillex)
row "quipset edit on a terminal, one line changed, the same collection" "$(ms "$(median edit_full)")" \
    "$(mib "${peak[edit_full]}")" "edit / quillex $r (median of rounds)" "≤ 8 MiB" \
    "$(meets "${peak[edit_full]}" 8192)"
row "quillex headless, $(size_of quotes_full.txt) source of the same taglines (turns with the rows before)" \
    "$(ms "$(median edit_quillex)")" "" "" "" ""
# cat copies the file inside the kernel; import reads it twice (it writes
# nothing of a source it refuses), so the pipe's figure is given too.
r=$(round_ratio import_plain import_plain_cat)
rp=$(round_ratio import_plain import_plain_cat_pipe)
row "quipset import, $(size_of quotes65535.txt) source" "$(ms "$(median import_plain)")" \
    "$(mib "${peak[import_plain]}") ($(mib "${peak[import_plain_full]}") at $(size_of quotes_full.txt))" \
    "import / cat $r, / cat through a pipe $rp (medians of rounds)" "≤ 2" "$(meets "$r" 2)"
r=$(round_ratio import_fortune import_fortune_cat)
rp=$(round_ratio import_fortune import_fortune_cat_pipe)
row "quipset import --fortune, $(size_of quotes65535) fortune text" "$(ms "$(median import_fortune)")" \
    "$(mib "${peak[import_fortune]}") ($(mib "${peak[import_fortune_full]}") at $(size_of quotes_full.fortune), --keep-long)" \
    "import / cat $r, / cat through a pipe $rp (medians of rounds; cat copies file to file inside the kernel)" \
    "≤ 2" "$(meets "$r" 2)"
row "cat of the same text through a pipe into a file" "$(ms "$(median import_fortune_cat_pipe)")" "" "" "" ""
r=$(round_ratio dedupe_fortunes sort_fortunes)
row "quipset dedupe, Debian's fortunes imported" "$(ms "$(median dedupe_fortunes)")" \
    "$(mib "${peak[dedupe_fortunes]}")" "" "" ""
row "sort -u of the same taglines as UTF-8 text" "$(ms "$(median sort_fortunes)")" "" \
    "dedupe / sort -u $r (median of rounds)" "≤ 1.2" "$(meets "$r" 1.2)"
for size in 100 65535; do
  d=$(median "dawnlit$size") f=$(median "fortune$size")
  row "dawnlit FILE R headless, $size taglines" "$(ms "$d")" "$(mib "${peak[dawnlit$size]}")" "" "" ""
  if [ "$size" = 65535 ]; then
    row "fortune FILE, same taglines" "$(ms "$f")" "$(mib "${peak[fortune$size]}")" \
        "dawnlit / fortune $(ratio "$d" "$f")" "≤ 1.0" "$(meets "$(ratio "$d" "$f")" 1.0)"
  else
    row "fortune FILE, same taglines" "$(ms "$f")" "$(mib "${peak[fortune$size]}")" \
        "dawnlit / fortune $(ratio "$d" "$f")" "" ""
  fi
done
# flat_row NAME LABEL [SMALL LARGE WHAT]: within noise, the medians of
# LABEL100 and LABEL65535 (LABEL$SMALL and LABEL$LARGE) differ by no more
# than the wider of the two interquartile ranges.
flat_row() {
  local small=${3:-100} large=${4:-65535} what=${5:-taglines}
  local d_small q1_small q3_small d_large q1_large q3_large noise difference
  read -r d_small q1_small q3_small <<<"$(quartiles "${2}$small")"
  read -r d_large q1_large q3_large <<<"$(quartiles "${2}$large")"
  noise=$(((q3_small - q1_small) > (q3_large - q1_large) ? q3_small - q1_small : q3_large - q1_large))
  difference=$((d_large > d_small ? d_large - d_small : d_small - d_large))
  row "$1, $large against $small $what" "$(awk -v d="$difference" 'BEGIN { printf "%.2f ms apart", d / 1000 }')" "" \
      "$large / $small $(ratio "$d_large" "$d_small")" \
      "within noise ($(awk -v n="$noise" 'BEGIN { printf "IQR %.2f ms", n / 1000 }'))" \
      "$(meets "$difference" "$noise")"
}
flat_row dawnlit dawnlit
for size in 100 65535; do
  p=$(median "pick$size") f=$(median "fortune$size")
  row "quipset pick FILE r, $size taglines" "$(ms "$p")" "$(mib "${peak[pick$size]}")" \
      "pick / fortune $(ratio "$p" "$f")" "$([ "$size" = 65535 ] && echo "≤ 0.5")" \
      "$([ "$size" = 65535 ] && meets "$(ratio "$p" "$f")" 0.5)"
done
flat_row "quipset pick" pick
for n in "${many_counts[@]}"; do
  r=$(round_ratio "pick_many$n" "fortune_many$n")
  row "quipset pick FILE... r, $n of Debian's fortune files, each converted into a collection" \
      "$(ms "$(median "pick_many$n")")" "$([ "$n" = "${#fortune_files[@]}" ] && mib "${peak[pick_many]}")" "" "" ""
  row "fortune FILE..., the same $n file$([ "$n" = 1 ] || echo s)" "$(ms "$(median "fortune_many$n")")" "" \
      "pick / fortune $r (median of rounds)" "≤ 0.5" "$(meets "$r" 0.5)"
done
flat_row "quipset pick FILE... r" pick_many 1 "${#fortune_files[@]}" collections

if [ -n "$micro_csv" ]; then
  # CSV: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,...
  awk -F, '
    /^"BM_/ {
      name = $1; gsub(/"/, "", name)
      ns = $3
      if ($5 == "us") ns *= 1e3; else if ($5 == "ms") ns *= 1e6
      if (ns >= 1e6) time = sprintf("%.2f ms", ns / 1e6)
      else if (ns >= 1e3) time = sprintf("%.1f µs", ns / 1e3)
      else time = sprintf("%.1f ns", ns)
      if ($6 != "") rate = sprintf("%.2f GB/s", $6 / 1e9)
      else rate = sprintf("%.1f M/s", $7 / 1e6)
      target = ""; met = ""
      if (name == "BM_Crc16/1048576") { target = "≥ 1 GB/s"; met = ($6 >= 1e9) ? "yes" : "**no**" }
      printf "| micro: %s | %s (%s) |  |  | %s | %s |\n", name, time, rate, target, met
    }' <<<"$micro_csv"
fi
echo
echo "Reproduce with: bench/run.sh (ROUNDS=$rounds)."
