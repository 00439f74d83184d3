#!/usr/bin/env bash
# The package on a real Debian system, booted with systemd: builds a
# bookworm root with mmdebstrap (minbase and what an installed system has
# for its console: systemd-sysv, udev, kmod, console-setup, kbd) from the Debian
# archive this machine's apt uses, installs the package this tree builds
# with dpkg -i, puts a collection in /var/lib/quipset, enables
# dawnlit.service and boots the root in QEMU (software emulation) with this
# machine's Debian kernel, a serial console and, but in one boot, a VGA
# display. The guest (guest.sh) reports over a second serial line; the
# pictures are the monitor's screendumps.
#   key:           VGA text mode (nomodeset). The boot screen while the
#                  tagline waits must equal, pixel for pixel in its 80x25
#                  cells, the same screen drawn again on tty8 once the boot
#                  has settled (same collection, pointer file, log and
#                  clock); the serial console's login prompt must come while
#                  it waits; a key ends the wait and tty1 shows its login
#                  prompt.
#   limit:         a framebuffer console (the kernel's DRM driver takes over
#                  during coldplug): the same picture check; QUIPSET_WAIT
#                  ends the wait by itself, no key pressed.
#   no-display:    no VGA, the serial console alone: the unit is skipped.
#   no-collection: the collection taken away: the unit is skipped.
# Every boot must end `running`, with no failed unit and no warning in the
# unit's journal; the pointer file and BOOT.LOG must move on from one boot
# to the next. The timeline (the unit's start and end, both gettys' start)
# is printed for each boot.
# Usage: debian_boot_test.sh BUILD_DIR SOURCE_DIR. Needs root, network
# access to the archive, mmdebstrap, QEMU and a kernel in /boot
# (QUIPSET_LINUX_KERNEL names another; its initrd.img beside it).
# QUIPSET_BOOT_PICTURES=DIR keeps the pictures there; QUIPSET_BOOT_RUNS
# names the boots to make (of: key limit no-display no-collection);
# QUIPSET_BOOT_UNIT=FILE boots with FILE in place of the package's unit,
# to try another. Exit 77
# when something is missing, but under CI (CI=true), which installs it.
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
here=$source_dir/tests/debian_boot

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
[ "$(id -u)" = 0 ] || missing "not root (mmdebstrap and dpkg -i in the root need it)"
for tool in mmdebstrap qemu-system-x86_64 mkfs.ext4 cpack perl base64 apt-get; do
  command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed"
done
kernel=${QUIPSET_LINUX_KERNEL:-$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)}
[ -n "$kernel" ] && [ -r "$kernel" ] || missing "no readable Linux kernel (${kernel:-none in /boot})"
version=${kernel##*/vmlinuz-}
initrd=$(dirname "$kernel")/initrd.img-$version
[ -r "$initrd" ] || missing "no initrd for $kernel ($initrd)"
[ -d "/lib/modules/$version" ] || missing "no modules for $kernel (/lib/modules/$version)"
[ -x "$build/quillex" ] || { echo "FAIL: $build/quillex is not built" >&2; exit 1; }

began=$(date +%s)
scratch=$(mktemp -d)
qemu_pid=
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The package, as package_test.sh builds it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack could not build the package" >&2; exit 1; }
set -- "$scratch"/package/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: expected one .deb, found: $*" >&2; exit 1; }
deb=$1

# The archive: the bookworm suites this machine's apt is set up for.
apt-get indextargets --format 'deb $(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  grep -E '^deb [^ ]+ bookworm(-[a-z]+)? ' | sort -u >"$scratch/sources.list"
[ -s "$scratch/sources.list" ] || missing "apt is set up for no bookworm suite (apt-get update first)"

root=$scratch/root
if ! mmdebstrap --variant=minbase --include=systemd-sysv,udev,kmod,console-setup,kbd bookworm "$root" \
    "$scratch/sources.list" >"$scratch/mmdebstrap.log" 2>&1; then
  tail -n 20 "$scratch/mmdebstrap.log" >&2
  echo "FAIL: mmdebstrap could not build the root" >&2
  exit 1
fi
cp "$deb" "$root/tmp/quipset.deb"
chroot "$root" dpkg -i /tmp/quipset.deb >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; echo "FAIL: dpkg -i could not install the package" >&2; exit 1; }
rm "$root/tmp/quipset.deb"
mkdir -p "$root/var/lib/quipset"
(cd "$root/var/lib/quipset" && QUIPSET_TERMINAL=none "$build/quillex" "$source_dir/sample/QUOTES.TXT" \
  </dev/null >/dev/null) || { echo "FAIL: quillex could not convert the sample" >&2; exit 1; }
if [ -n "${QUIPSET_BOOT_UNIT:-}" ]; then
  cp "$QUIPSET_BOOT_UNIT" "$root/usr/lib/systemd/system/dawnlit.service" ||
    { echo "FAIL: cannot read $QUIPSET_BOOT_UNIT" >&2; exit 1; }
fi
chroot "$root" systemctl enable dawnlit.service >/dev/null 2>&1 ||
  { echo "FAIL: systemctl enable dawnlit.service failed in the root" >&2; exit 1; }
echo quipset-boot >"$root/etc/hostname"
# The kernel's modules, for udev to load the display's driver.
mkdir -p "$root/usr/lib/modules"
cp -a "/lib/modules/$version" "$root/usr/lib/modules/"

# The test's own side: the script and its units.
install -m 755 "$here/guest.sh" "$root/usr/local/sbin/quipset-boot-check"
mkdir -p "$root/etc/systemd/system-generators"
ln -s /usr/local/sbin/quipset-boot-check "$root/etc/systemd/system-generators/quipset-boot-generator"
units=$root/etc/systemd/system
cat >"$units/quipset-boot-before.service" <<'UNIT'
[Unit]
Description=Keep the tagline's state files as the boot found them
DefaultDependencies=no
After=local-fs.target
Before=dawnlit.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/quipset-boot-check before
UNIT
cat >"$units/quipset-boot-watch.service" <<'UNIT'
[Unit]
Description=Report the boot to the host
DefaultDependencies=no
After=local-fs.target quipset-boot-before.service

[Service]
Type=simple
ExecStart=/usr/local/sbin/quipset-boot-check watch
UNIT
mkdir -p "$units/sysinit.target.wants"
ln -s ../quipset-boot-before.service "$units/sysinit.target.wants/"
ln -s ../quipset-boot-watch.service "$units/sysinit.target.wants/"

image=$scratch/root.img
mkfs.ext4 -q -F -L root -d "$root" "$image" 3G >"$scratch/mkfs.log" 2>&1 ||
  { cat "$scratch/mkfs.log" >&2; echo "FAIL: mkfs.ext4 could not make the disk image" >&2; exit 1; }
rm -rf "$root"
prepared=$(date +%s)
echo "the root with the package, in a disk image: $((prepared - began)) s"

# value RUN NAME: what the guest reported as "@@ NAME VALUE".
value() { tr -d '\r' <"$scratch/$1/reports" | sed -n "s/^@@ $2 //p" | tail -n 1; }
lines() { tr -d '\r' <"$scratch/$1/reports" | sed -n "s/^@@ $2 //p"; }
# file RUN NAME: the file the guest sent, into $scratch/RUN/NAME.
file() {
  tr -d '\r' <"$scratch/$1/reports" | sed -n "/^@@file $2\$/,/^@@end\$/p" | sed '1d;$d' |
    base64 -d >"$scratch/$1/$2" 2>/dev/null && [ -s "$scratch/$1/$2" ]
}
# monitor COMMAND: to QEMU's monitor.
monitor() { echo "$*" >&3; }
# screendump RUN NAME: the display's picture, as a PPM file.
screendump() {
  local path=$scratch/$1/$2.ppm tries=0
  monitor "screendump $path"
  while [ $tries -lt 100 ]; do
    [ -s "$path" ] && perl "$here/picture.pl" check "$path" >/dev/null 2>&1 && return 0
    sleep 0.1
    tries=$((tries + 1))
  done
  fail "$1: the monitor wrote no picture $2"
  return 1
}
# seconds MICROSECONDS: as seconds with two decimals.
seconds() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000000 }'; }

# boot RUN APPEND QEMU_OPTIONS...: boots the image, takes the pictures and
# presses the keys the run needs, and waits for the guest to power off.
boot() {
  local run=$1 append=$2 dir=$scratch/$1 started now elapsed
  shift 2
  mkdir "$dir"
  mkfifo "$dir/monitor.in" "$dir/monitor.out"
  exec 3<>"$dir/monitor.in" 4<>"$dir/monitor.out"
  started=$(date +%s%N)
  qemu-system-x86_64 -accel tcg -m 1024 -smp 2 -nic none -no-reboot -display none "$@" \
    -drive "file=$image,format=raw,if=virtio" -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=tty0 console=ttyS0 quiet panic=-1 quipset.boot=$run $append" \
    -serial "file:$dir/console" -serial "file:$dir/reports" -monitor "pipe:$dir/monitor" \
    >"$dir/qemu.log" 2>&1 &
  qemu_pid=$!
  local drawn= redrawn= keyed= redraw_keyed= prompt=
  while kill -0 "$qemu_pid" 2>/dev/null; do
    now=$(date +%s%N)
    elapsed=$(((now - started) / 1000000))
    if [ -z "$drawn" ] && grep -q '^@@ drawn [0-9]' "$dir/reports" 2>/dev/null; then
      drawn=$elapsed
      screendump "$run" boot-1
      sleep 0.3
      screendump "$run" boot-2
    fi
    # The serial console's login prompt, seen while the tagline waits.
    if [ -n "$drawn" ] && [ -z "$prompt" ] && [ -z "$keyed" ] && tr -d '\r' <"$dir/console" | grep -q 'login: '; then
      prompt=$elapsed
      grep -q '^@@ dawnlit-ended' "$dir/reports" && prompt=late
    fi
    # A key, again every 3 seconds until the wait is over: one pressed
    # while the screen is still being put on the console is dropped.
    if [ "$run" = key ] && [ -n "$prompt" ] && ! grep -q '^@@ dawnlit-ended' "$dir/reports" &&
      [ $((elapsed - ${keyed:--3000})) -ge 3000 ]; then
      monitor "sendkey a"
      keyed=$elapsed
    fi
    if [ -z "$redrawn" ] && grep -q '^@@ redrawn [0-9]' "$dir/reports" 2>/dev/null; then
      redrawn=$elapsed
      screendump "$run" redraw-1
      sleep 0.3
      screendump "$run" redraw-2
    fi
    if [ -n "$redrawn" ] && ! grep -q '^@@ redraw-ended' "$dir/reports" &&
      [ $((elapsed - ${redraw_keyed:--3000})) -ge 3000 ]; then
      monitor "sendkey a"
      redraw_keyed=$elapsed
    fi
    if [ "$elapsed" -gt 600000 ]; then
      fail "$run: the guest did not power off within 600 seconds"
      kill "$qemu_pid"
      break
    fi
    sleep 0.1
  done
  wait "$qemu_pid"
  qemu_pid=
  exec 3>&- 4>&-
  now=$(date +%s%N)
  echo "$run: the guest powered off $(((now - started) / 1000000)) ms after QEMU started"
  if ! grep -q '^@@ done' "$dir/reports"; then
    fail "$run: the guest did not finish; its reports and the console's last lines:
$(tr -d '\r' <"$dir/reports" | grep -v '^[A-Za-z0-9+/=]*$' | tail -n 15)
$(tr -d '\r' <"$dir/console" | tail -n 25)
$(cat "$dir/qemu.log")"
    return
  fi

  # Every boot: running, nothing failed, no warning from the unit.
  [ "$(value "$run" system)" = running ] ||
    fail "$run: systemctl is-system-running says $(value "$run" system), not running;" \
      "failed units: $(lines "$run" failed-unit | tr '\n' ' ')"
  [ -z "$(lines "$run" warning)" ] ||
    fail "$run: the unit's journal holds warnings:
$(lines "$run" warning)"
  local start end tty1 ttyS0
  start=$(value "$run" dawnlit.ExecMainStartTimestampMonotonic)
  end=$(value "$run" dawnlit.ExecMainExitTimestampMonotonic)
  tty1=$(value "$run" getty-tty1.start)
  ttyS0=$(value "$run" getty-ttyS0.start)
  echo "$run: the unit $(value "$run" dawnlit.ActiveState)/$(value "$run" dawnlit.SubState)," \
    "result $(value "$run" dawnlit.Result), condition $(value "$run" dawnlit.ConditionResult);" \
    "console-setup done at $(seconds "$(value "$run" console-setup.end)") s," \
    "coldplug queued at $(seconds "$(value "$run" udev-trigger.end)") s"
  case $run in
    key | limit)
      [ "$(value "$run" dawnlit.ActiveState)" = active ] && [ "$(value "$run" dawnlit.SubState)" = exited ] ||
        fail "$run: the unit is $(value "$run" dawnlit.ActiveState)/$(value "$run" dawnlit.SubState), not active/exited"
      [ "$(value "$run" dawnlit.ExecMainStatus)" = 0 ] ||
        fail "$run: dawnlit ended with $(value "$run" dawnlit.ExecMainStatus), not 0"
      echo "$run: timeline (s of the guest's uptime): unit started $(seconds "$(value "$run" dawnlit.InactiveExitTimestampMonotonic)")," \
        "dawnlit $(seconds "$start") to $(seconds "$end"), serial getty $(seconds "$ttyS0"), tty1's getty $(seconds "$tty1")"
      [ "$ttyS0" -gt 0 ] && [ "$ttyS0" -lt "$end" ] ||
        fail "$run: the serial console's getty started at $(seconds "$ttyS0") s, not while dawnlit waited"
      [ "$tty1" -ge "$end" ] || fail "$run: tty1's getty started before dawnlit ended"
      echo "$run: after dawnlit, tty1's login waited $(seconds $((tty1 - end))) s more; systemd-analyze critical-chain:"
      lines "$run" chain | grep -E 'getty@tty1|dawnlit' | sed 's/^/    /'
      case $prompt in
        "") fail "$run: no login prompt on the serial console while the tagline waited" ;;
        late) fail "$run: the serial console's login prompt came only after the tagline" ;;
        *) echo "$run: the serial console's login prompt came while the tagline waited" ;;
      esac
      [ "$(value "$run" tty1-login)" = yes ] || fail "$run: tty1 shows no login prompt after dawnlit"
      local waited=$(((end - start) / 1000000)) limit
      if [ "$run" = key ]; then
        [ -n "$keyed" ] || fail "$run: no key was pressed"
        [ "$waited" -lt 30 ] || fail "$run: dawnlit waited $waited s, its whole limit: the key did not end it"
      else
        limit=${append##*quipset.wait=}
        limit=${limit%% *}
        [ "$waited" -ge $((limit - 1)) ] && [ "$waited" -le $((limit + 5)) ] ||
          fail "$run: dawnlit waited $waited s without a key, its limit is $limit"
        echo "$run: with no key, dawnlit ended by itself after $(seconds $((end - start))) s (QUIPSET_WAIT=$limit)"
      fi
      pictures "$run"
      ;;
    *)
      [ "$(value "$run" dawnlit.ActiveState)" = inactive ] || fail "$run: the unit is $(value "$run" dawnlit.ActiveState), not inactive"
      [ "${start:-0}" = 0 ] || fail "$run: dawnlit ran"
      echo "$run: the unit was skipped; the serial getty started at $(seconds "$ttyS0") s, tty1's at $(seconds "$tty1") s"
      ;;
  esac
}

# pictures RUN: the boot's pictures against the redraw's, in the 80x25 cells.
pictures() {
  local run=$1 dir=$scratch/$1 result
  [ -f "$dir/boot-1.ppm" ] && [ -f "$dir/redraw-1.ppm" ] || { fail "$run: no pictures to compare"; return; }
  if [ -n "${QUIPSET_BOOT_PICTURES:-}" ]; then
    mkdir -p "$QUIPSET_BOOT_PICTURES"
    for picture in "$dir"/*.ppm; do cp "$picture" "$QUIPSET_BOOT_PICTURES/$run-${picture##*/}"; done
  fi
  if result=$(perl "$here/picture.pl" compare "$dir/boot-1.ppm" "$dir/boot-2.ppm" -- \
      "$dir/redraw-1.ppm" "$dir/redraw-2.ppm" 2>&1); then
    echo "$run: $result"
  else
    fail "$run: the picture at boot differs from the screen drawn again: $result"
  fi
  # The comparison finds a single pixel changed, in its cell.
  perl "$here/picture.pl" alter "$dir/redraw-1.ppm" 3 7 "$dir/altered.ppm" &&
    result=$(perl "$here/picture.pl" compare "$dir/redraw-1.ppm" -- "$dir/altered.ppm" 2>&1)
  case $result in
    *"1 of the 2000 cells differ"*"first row 3 column 7") ;;
    *) fail "$run: a picture with one pixel changed in row 3, column 7 was compared as: $result" ;;
  esac
}

runs=${QUIPSET_BOOT_RUNS:-key limit no-display no-collection}
for run in $runs; do
  case $run in
    key) boot key "nomodeset" -vga std -rtc base=2027-01-04T07:05:00 ;;
    limit) boot limit "quipset.wait=10" -vga std -rtc base=2027-01-05T21:40:00 ;;
    no-display) boot no-display "" -vga none ;;
    no-collection) boot no-collection "nomodeset" -vga std ;;
    *) fail "no boot named $run" ;;
  esac
done

# The state files move on from one boot to the next: the second boot finds
# what the first left, and each boot's run moves both on.
states() {
  local run file
  for run in key limit; do
    for file in before.POI before.LOG after.POI after.LOG; do file "$run" "$file"; done
  done
  [ -s "$scratch/key/before.POI" ] && fail "key: a pointer file before the first boot"
  [ "$(cat "$scratch/key/after.POI")" = 00000 ] || fail "key: the first boot left no pointer 00000"
  cmp -s "$scratch/key/after.POI" "$scratch/limit/before.POI" &&
    cmp -s "$scratch/key/after.LOG" "$scratch/limit/before.LOG" ||
    fail "limit: the second boot did not find the state files the first left"
  [ "$(cat "$scratch/limit/after.POI")" = 00001 ] || fail "limit: the second boot's pointer is not 00001"
  cmp -s "$scratch/limit/before.LOG" "$scratch/limit/after.LOG" && fail "limit: BOOT.LOG did not move on"
  echo "state files: pointer none, then $(cat "$scratch/key/after.POI"), then $(cat "$scratch/limit/after.POI");" \
    "BOOT.LOG none, then $(tr '\376' ' ' <"$scratch/key/after.LOG"), then $(tr '\376' ' ' <"$scratch/limit/after.LOG")"
}
case " $runs " in
  *" key limit "*) states ;;
esac

echo "the whole test took $(($(date +%s) - began)) s"
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "PASS: dawnlit at boot on Debian bookworm with systemd, VGA text mode and framebuffer"
