#!/usr/bin/env bash
# Both programs on the real Linux console: boots the installed Linux kernel
# in QEMU (software emulation, no KVM) with an initramfs of busybox and the
# built programs, in one of two modes: the VGA text mode (80x25), which
# also runs the boot unit's command line, or a framebuffer console of a
# larger grid (vesafb, 128x48). On tty1, with TERM=linux, the
# guest (init.sh) runs quillex on the sample and dawnlit, each with
# QUIPSET_SCREEN_DUMP, reads /dev/vcsa1 (the kernel's own record of the
# console: lines, columns, cursor column and row, then a character and an
# attribute byte per cell) and sends everything back over a serial line of
# its own, the kernel's messages going to the first.
# Here the console's cells must equal each dump byte for byte, at the top
# left with nothing else drawn; quillex must leave the cursor at column 1 of
# row 25; a key pressed through the QEMU monitor must end dawnlit's wait with
# 0 and a clear console.
# Usage: linux_console_test.sh PROGRAM_DIR SOURCE_DIR vga|framebuffer
# QUIPSET_LINUX_KERNEL names the kernel (default: the newest /boot/vmlinuz-*).
# Exit 77 when QEMU, a kernel or busybox is missing, except under CI
# (CI=true), which installs them: there that fails.
set -uo pipefail
programs=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
mode=${3:-}
case $mode in
  vga | framebuffer) ;;
  *)
    echo "usage: linux_console_test.sh PROGRAM_DIR SOURCE_DIR vga|framebuffer" >&2
    exit 2
    ;;
esac
here=$source_dir/tests/linux_console

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
missing() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: CI installs what this test needs, yet: $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

command -v qemu-system-x86_64 >/dev/null 2>&1 || missing "qemu-system-x86_64 is not installed"
kernel=${QUIPSET_LINUX_KERNEL:-$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)}
[ -n "$kernel" ] && [ -r "$kernel" ] || missing "no readable Linux kernel (${kernel:-none in /boot})"
busybox=$(command -v busybox || true)
# The initramfs has no C library for busybox: it must be the static one.
[ -n "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 ||
  missing "no statically linked busybox (busybox-static) is installed"
for tool in cpio base64 ldd timeout; do
  command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed"
done
for program in quillex dawnlit; do
  [ -x "$programs/$program" ] || { echo "FAIL: $programs/$program is not built" >&2; exit 1; }
done

scratch=$(mktemp -d)
qemu_pid=
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The initramfs: busybox, the programs and the C library they load (the C++
# runtime is linked in, or loaded as any other library), the sample, init.sh.
root=$scratch/root
mkdir -p "$root/bin" "$root/sample"
cp "$busybox" "$root/bin/busybox"
for program in quillex dawnlit; do
  cp "$programs/$program" "$root/bin/$program"
  # Debug information only makes the initramfs bigger.
  strip "$root/bin/$program" 2>/dev/null || true
  for library in $(ldd "$programs/$program" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
done
cp "$source_dir/sample/QUOTES.TXT" "$root/sample/QUOTES.TXT"
# A collection whose tagline holds every byte but the line ends and Ctrl-Z,
# 64 a line: every glyph of code page 437 through the console's font map
# (but BEL's, which the screen's teletype output rings rather than draws).
{
  echo "NONE"
  echo "-----"
  for first in 0 64 128 192; do
    for byte in $(seq "$first" $((first + 63))); do
      case $byte in 10 | 13 | 26) ;; *) printf "\\$(printf %03o "$byte")" ;; esac
    done
    printf '\r\n'
  done
} >"$root/sample/GLYPHS.TXT"
(cd "$root/sample" && QUIPSET_TERMINAL=none "$programs/quillex" GLYPHS.TXT </dev/null >/dev/null) ||
  { echo "FAIL: quillex could not convert the collection of every glyph" >&2; exit 1; }
cp "$here/init.sh" "$root/init"
chmod 755 "$root/init"

# The boot unit's command line, as the unit runs it: its Environment=,
# WorkingDirectory= and ExecStart=, for the guest to run on tty1 with no key
# pressed. Without a unit in the tree, the same idea by hand: a limit of a
# few seconds on the collection in /var/lib/quipset. The guest finds out by
# the run whether dawnlit has the limit. The unit's own limit (half a
# minute, say) would be most of the boot's time: the guest waits a few
# seconds in its place, enough to tell a limit kept from none.
unit=$(find "$source_dir" -path "$source_dir/build*" -prune -o -path "$source_dir/.git" -prune \
  -o -name '*.service*' -type f -print | head -n 1)
environment="QUIPSET_WAIT=3"
directory=/var/lib/quipset
command="dawnlit /var/lib/quipset/QUOTES c"
if [ -n "$unit" ]; then
  environment=$(sed -n 's/^Environment=//p' "$unit" | tr -d '"' | tr '\n' ' ')
  directory=$(sed -n 's/^WorkingDirectory=[-]*//p' "$unit" | tail -n 1)
  command=$(sed -n 's/^ExecStart=[-@:+!]*//p' "$unit" | tail -n 1)
  [ -n "$command" ] || fail "$unit has no ExecStart="
fi
limit=$(printf '%s\n' $environment | sed -n 's/^QUIPSET_WAIT=\([0-9]*\)$/\1/p' | tail -n 1)
if [ -n "$limit" ]; then
  unit_limit=$limit
  limit=4
  environment=$(printf '%s\n' $environment | sed "s/^QUIPSET_WAIT=.*/QUIPSET_WAIT=$limit/" | tr '\n' ' ')
fi
set -- $command
program=$(basename "$1")
shift
{
  echo "#!/bin/sh"
  echo "# The boot unit's command line${unit:+, from ${unit#"$source_dir"/}}."
  echo "cd ${directory:-/}"
  echo "exec env $environment $program $*"
} >"$root/bin/boot-unit-command"
chmod 755 "$root/bin/boot-unit-command"
# The collection it names (its first argument, taken from the working
# directory when relative), as the sample converted in the guest.
collection=$1
case $collection in
  /*) ;;
  *) collection="${directory:-}/$collection" ;;
esac
case ${collection##*/} in
  *.*) echo "$collection" ;;
  *) echo "$collection.TAG" ;;
esac >"$root/boot-unit-collections"
echo "${limit:-30}" >"$root/boot-unit-limit"

(cd "$root" && find . | cpio -o -H newc --quiet) >"$scratch/initramfs" ||
  { echo "FAIL: cpio could not pack the initramfs" >&2; exit 1; }

# value RUN NAME: what the guest reported as "@@ NAME VALUE".
value() {
  tr -d '\r' <"$scratch/$1/serial" | sed -n "s/^@@ $2 //p" | tail -n 1
}
# file RUN NAME: the file the guest sent, into $scratch/RUN/NAME.
file() {
  tr -d '\r' <"$scratch/$1/serial" | sed -n "/^@@file $2\$/,/^@@end\$/p" | sed '1d;$d' |
    base64 -d >"$scratch/$1/$2" && [ -s "$scratch/$1/$2" ]
}
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
# cells VCSA ROW COLUMN COUNT: COUNT cells' bytes from a 0-based ROW and COLUMN.
cells() {
  local columns
  columns=$(byte "$1" 1)
  tail -c +$((5 + ($2 * columns + $3) * 2)) "$1" | head -c $(($4 * 2))
}
# screen VCSA: the 80x25 cells at the top left, as a dump holds them.
screen() {
  local row
  for row in $(seq 0 24); do cells "$1" "$row" 0 80; done
}
# outside VCSA: every cell right of and below the top left 80x25.
outside() {
  local row rows columns
  rows=$(byte "$1" 0)
  columns=$(byte "$1" 1)
  for row in $(seq 0 $((rows - 1))); do
    if [ "$row" -lt 25 ]; then
      cells "$1" "$row" 80 $((columns - 80))
    else
      cells "$1" "$row" 0 "$columns"
    fi
  done
}
# cell_lines CELLS: one line a cell, " CHARACTER ATTRIBUTE" in hexadecimal.
cell_lines() { od -An -v -tx1 -w2 "$1"; }
# blank CELLS: every cell a space on the console's default light grey on black.
blank() {
  [ -z "$(cell_lines "$1" | grep -v '^ 20 07$')" ]
}
# same_screen RUN WHAT DUMP VCSA: the console shows the dump at the top left,
# whole: every character and attribute byte the same, and the cells beyond
# 80x25 of a larger console blank. The one byte no program can put on the
# console is the character 0x00, a blank glyph: a terminal's NUL is no
# character and the kernel drops it, so the blank it is drawn as, 0x20,
# stands for it.
same_screen() {
  local dir=$scratch/$1 nuls note=
  screen "$dir/$4" | cell_lines /dev/stdin >"$dir/$4.cells"
  cell_lines "$dir/$3" | sed 's/^ 00 / 20 /' >"$dir/$3.cells"
  nuls=$(cell_lines "$dir/$3" | grep -c '^ 00 ')
  [ "$nuls" -gt 0 ] && note=", $nuls of them 0x00 in the dump and 0x20 on the console"
  if cmp -s "$dir/$3.cells" "$dir/$4.cells"; then
    echo "$1: $2: the console's 2000 cells (4000 bytes) equal the dump$note"
  else
    fail "$1: $2: the console differs from the dump in these cells, first:
$(paste -d' ' "$dir/$3.cells" "$dir/$4.cells" | awk '$1 != $3 || $2 != $4 {
        printf "  row %d column %d: dump %s %s, console %s %s\n",
          int((NR - 1) / 80) + 1, (NR - 1) % 80 + 1, $1, $2, $3, $4
      }' | head -n 8)"
  fi
  outside "$dir/$4" >"$dir/$4.outside"
  if [ -s "$dir/$4.outside" ]; then
    if blank "$dir/$4.outside"; then
      echo "$1: $2: the other $(($(wc -c <"$dir/$4.outside") / 2)) cells are blank"
    else
      fail "$1: $2: cells beyond the top left 80x25 are not blank"
    fi
  fi
}

# dawnlit_with_key RUN NAME: the boot screen on the console while dawnlit
# waits, then a key, 0 and a clear console.
dawnlit_with_key() {
  local run=$1 name=$2 dir=$scratch/$1 status
  [ "$(value "$run" "$name-waiting")" = yes ] || fail "$run: $name: dawnlit drew no screen to wait on"
  status=$(value "$run" "$name-status")
  [ "$status" = 0 ] || fail "$run: $name: after the key dawnlit ended with: $status, not 0"
  if file "$run" "$name.dump" && file "$run" "$name-wait.vcsa"; then
    same_screen "$run" "$name" "$name.dump" "$name-wait.vcsa"
  else
    fail "$run: $name: the guest sent no dump or console of dawnlit's wait"
  fi
  if file "$run" "$name-after.vcsa"; then
    tail -c +5 "$dir/$name-after.vcsa" >"$dir/$name-after.cells"
    if blank "$dir/$name-after.cells"; then
      echo "$run: $name: dawnlit left the console clear"
    else
      fail "$run: $name: dawnlit did not leave the console clear"
    fi
  else
    fail "$run: $name: the guest sent no console after dawnlit"
  fi
}

# boot RUN KERNEL_ARGUMENTS...: boots the guest, presses a key through the
# monitor when dawnlit waits, and checks what the guest sent back.
boot() {
  local run=$1 dir=$scratch/$1 started now elapsed
  shift
  mkdir "$dir"
  mkfifo "$dir/monitor.in" "$dir/monitor.out"
  # Held open for reading and writing, so neither side ever blocks or
  # sees an end while QEMU runs.
  exec 3<>"$dir/monitor.in" 4<>"$dir/monitor.out"
  started=$(date +%s%N)
  # QEMU's own time limit, a little past the watch below: it ends even when
  # this script is killed before its trap can end it.
  timeout --kill-after=10 330 qemu-system-x86_64 -accel tcg -m 256 -display none -vga std \
    -nic none -no-reboot \
    -kernel "$kernel" -initrd "$scratch/initramfs" -append "console=ttyS0 panic=-1 $*" \
    -serial "file:$dir/kernel" -serial "file:$dir/serial" -monitor "pipe:$dir/monitor" >"$dir/qemu.log" 2>&1 &
  qemu_pid=$!
  local keys_sent=0 waits booted=
  # TCG on a busy machine: minutes, not seconds, before giving up.
  while kill -0 "$qemu_pid" 2>/dev/null; do
    now=$(date +%s%N)
    elapsed=$(((now - started) / 1000000))
    if [ -z "$booted" ] && grep -q '^@@ uptime-at-init' "$dir/serial" 2>/dev/null; then
      booted=$elapsed
    fi
    # A key for each wait the guest announces, once.
    waits=$(grep -c '^@@ [a-z]*-waiting yes' "$dir/serial" 2>/dev/null)
    if [ "${waits:-0}" -gt "$keys_sent" ]; then
      echo "sendkey a" >&3
      keys_sent=$((keys_sent + 1))
    fi
    if [ "$elapsed" -gt 300000 ]; then
      fail "$run: the guest did not power off within 300 seconds"
      kill "$qemu_pid"
      break
    fi
    sleep 0.1
  done
  wait "$qemu_pid"
  qemu_pid=
  exec 3>&- 4>&-
  now=$(date +%s%N)
  echo "$run: /init ran at $(value "$run" uptime-at-init) s of the guest's uptime," \
    "$((booted / 1000)).$(printf %03d $((booted % 1000))) s after QEMU started;" \
    "the guest powered off after $(((now - started) / 1000000)) ms"
  if ! grep -q '^@@ done' "$dir/serial"; then
    fail "$run: the guest did not finish; its reports and the kernel's last messages:
$(tr -d '\r' <"$dir/serial" | grep -v '^[A-Za-z0-9+/=]*$' | tail -n 10)
$(tr -d '\r' <"$dir/kernel" | tail -n 20)
$(cat "$dir/qemu.log")"
    return
  fi

  # quillex: its screen stays, the cursor on column 1 of row 25.
  local status
  status=$(value "$run" quillex-status)
  [ "$status" = 0 ] || fail "$run: quillex ended with $status, not 0"
  if file "$run" quillex.dump && file "$run" quillex.vcsa; then
    echo "$run: a console of $(byte "$dir/quillex.vcsa" 1) columns and" \
      "$(byte "$dir/quillex.vcsa" 0) lines"
    same_screen "$run" quillex quillex.dump quillex.vcsa
    local column row
    column=$(byte "$dir/quillex.vcsa" 2)
    row=$(byte "$dir/quillex.vcsa" 3)
    [ "$column:$row" = 0:24 ] ||
      fail "$run: quillex left the cursor at column $((column + 1)) of row $((row + 1)), not 1 of 25"
  else
    fail "$run: the guest sent no quillex dump or console"
  fi

  dawnlit_with_key "$run" dawnlit
  dawnlit_with_key "$run" glyphs

  # The boot unit: the limit ends the wait as a key would.
  case $(value "$run" boot-unit) in
    "") ;;
    unsupported)
      echo "note: $run: the boot unit's dawnlit still waited $(($(cat "$root/boot-unit-limit") + 10))" \
        "s on: it has no wait limit yet, so the unit's check is left out"
      [ -z "$unit" ] || fail "$run: ${unit#"$source_dir"/} sets a limit dawnlit does not keep"
      ;;
    *)
      status=$(value "$run" boot-unit-status)
      [ "$status" = 0 ] || fail "$run: the boot unit's dawnlit ended with $status, not 0"
      local waited
      waited=$(value "$run" boot-unit-waited)
      echo "$run: the boot unit's dawnlit ended by itself after $waited s (limit ${limit:-unset}," \
        "the unit's ${unit_limit:-unset})"
      if [ -n "$limit" ] && [ "${waited%.*}" -lt $((limit - 1)) ]; then
        fail "$run: the boot unit's dawnlit ended after $waited s, before its limit of $limit"
      fi
      if file "$run" boot-unit-after.vcsa; then
        tail -c +5 "$dir/boot-unit-after.vcsa" >"$dir/boot-unit-after.cells"
        blank "$dir/boot-unit-after.cells" ||
          fail "$run: the boot unit's dawnlit did not leave the console clear"
      else
        fail "$run: the guest sent no console after the boot unit's dawnlit"
      fi
      ;;
  esac
}

case $mode in
  # The VGA text mode, the PC's own screen; it also runs the boot unit.
  vga) boot vga quipset.boot_unit ;;
  # A framebuffer console: VESA mode 0x317 (1024x768), the 8x16 font, 128x48 cells.
  framebuffer) boot framebuffer vga=0x317 fbcon=font:VGA8x16 ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "PASS: both programs on the Linux console, $mode"
