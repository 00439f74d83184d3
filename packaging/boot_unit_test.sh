#!/bin/sh
# The boot unit as an installation puts it, checked by systemd-analyze
# verify in a root that holds the installed files beside this machine's own
# units (the targets and the getty the unit is ordered against) and shell:
# every key known and valid, the commands found under the root, the manual
# page its Documentation names there. Any word from verify fails it, as verify
# itself ignores what it cannot parse with a warning and exit 0. The
# installation enables nothing. The unit's check for a display bound to the
# virtual consoles runs on made-up consoles: it must pass a real one and
# refuse the kernel's dummy console alone and the adapter its VGA text
# console guesses at where there is none.
# Usage: boot_unit_test.sh BUILD_DIR. Exit 77 when systemd-analyze is
# missing, but under CI (CI=true), which installs it.
set -eu
build=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if ! command -v systemd-analyze >/dev/null 2>&1; then
  [ "${CI:-}" != true ] || fail "systemd-analyze is not installed, and CI installs it (systemd)"
  echo "SKIP: systemd-analyze is not installed"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
units=$root/usr/lib/systemd/system
[ -f "$units/dawnlit.service" ] || fail "the installation has no /usr/lib/systemd/system/dawnlit.service"
found=$(cd "$root" && find . -name '*.wants' -o -name '*.requires' -o -path './etc/systemd*')
[ -z "$found" ] || fail "the installation enables the unit: $found"

host=/usr/lib/systemd/system
[ -d "$host" ] || host=/lib/systemd/system
[ -f "$host/getty@.service" ] || fail "this machine's units are not in $host"
cp -R -n "$host/." "$units/"
# The shell the unit's ExecCondition= runs.
mkdir -p "$root/bin"
cp -L /bin/sh "$root/bin/sh"

man=--man=no
if command -v man >/dev/null 2>&1; then man=--man=yes; fi
if ! MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$man" dawnlit.service \
    >"$scratch/verify" 2>&1 || [ -s "$scratch/verify" ]; then
  cat "$scratch/verify" >&2
  fail "systemd-analyze verify does not pass the unit"
fi

# The display check, as systemd hands it to the shell ($$ is a $, any other
# $NAME an environment variable, none set here: empty), on
# consoles made up under the scratch directory. Each case: the consoles as
# NAME:BOUND (an underscore for a space), the answer (0: a display to draw
# on), what they stand for.
unit=$units/dawnlit.service
check=$(sed -n "s/^ExecCondition=\/bin\/sh -c '\(.*\)'\$/\1/p" "$unit" | sed 's/\$\$/\x01/g; s/\${[A-Za-z_][A-Za-z0-9_]*}//g; s/\$[A-Za-z_][A-Za-z0-9_]*//g; s/\x01/$/g')
[ -n "$check" ] || fail "dawnlit.service has no ExecCondition=/bin/sh -c '...'"
case $check in
  */sys/class/vtconsole/*) ;;
  *) fail "the display check does not read /sys/class/vtconsole" ;;
esac
# A framebuffer driver that coldplug loads unbinds the VGA text console
# before its own console binds: a check made before those events are done
# may find the dummy alone on a machine with a display.
case $check in
  "udevadm settle "*";"*) check=${check#*;} ;;
  *) fail "the display check does not wait for udev's coldplug first" ;;
esac
sysfs=$scratch/vtconsole
# The names hold a "*" of their own.
set -f
while IFS='|' read -r consoles expected what; do
  rm -rf "$sysfs"
  mkdir -p "$sysfs"
  number=0
  for console in $consoles; do
    mkdir "$sysfs/vtcon$number"
    echo "${console%:*}" | tr _ ' ' >"$sysfs/vtcon$number/name"
    echo "${console##*:}" >"$sysfs/vtcon$number/bind"
    number=$((number + 1))
  done
  answer=0
  sh -c "$(printf '%s' "$check" | sed "s|/sys/class/vtconsole|$sysfs|g")" || answer=$?
  [ "$answer" = "$expected" ] || fail "the display check answers $answer for $what ($consoles), not $expected"
done <<EOF
(S)_VGA+:1|0|the VGA text mode
(S)_dummy_device:1|1|the dummy console alone
(S)_*CGA:1|1|the VGA text console's guess with no adapter the firmware knows
(S)_*MDA:1|1|its monochrome guess
(S)_EGA:1|0|an EGA
(S)_dummy_device:0 (M)_frame_buffer_device:1|0|a framebuffer console that took over from the dummy
(S)_VGA+:0 (M)_frame_buffer_device:1|0|a framebuffer console that took over from the VGA text mode
(S)_dummy_device:1 (M)_frame_buffer_device:0|1|a framebuffer console left unbound
|1|no console at all
EOF
echo "PASS: systemd-analyze verify passes dawnlit.service ($man); its display check answers each console"
