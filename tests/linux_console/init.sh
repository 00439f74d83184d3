#!/bin/busybox sh
# The initramfs's /init: runs both programs on tty1 (TERM=linux) and reports
# over the second serial line (the kernel's messages have the first): each
# result as a line "@@ NAME VALUE", each file as "@@file NAME", its bytes in
# base64, "@@end". The host compares; this side only runs, waits and reads
# /dev/vcsa1.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/null >/dev/ttyS1 2>&1

report() { echo "@@ $*"; }
send_file() {
  echo "@@file $1"
  base64 "$2"
  echo "@@end"
}
# A process that holds tty1 as its controlling terminal, as a login's does.
on_tty1() {
  setsid sh -c 'exec "$@" </dev/tty1 >/dev/tty1 2>&1' on_tty1 "$@"
}
# Waits until the console shows something other than FILE and holds it for
# half a second (a frame is drawn whole), then copies it to FILE.new.
await_new_screen() {
  tries=0
  while [ $tries -lt 120 ]; do
    cat /dev/vcsa1 >/tmp/a
    usleep 500000
    cat /dev/vcsa1 >/tmp/b
    if cmp -s /tmp/a /tmp/b && ! cmp -s /tmp/b "$1"; then
      mv /tmp/b "$1.new"
      return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}
# Waits up to SECONDS for PID to end; its status is in $status.
await_end() {
  waited=0
  while kill -0 "$2" 2>/dev/null; do
    [ $waited -ge $(($1 * 10)) ] && return 1
    usleep 100000
    waited=$((waited + 1))
  done
  wait "$2"
  status=$?
  return 0
}

export TERM=linux
unset QUIPSET_TERMINAL
mkdir -p /tmp
cd /tmp || exit 1
report uptime-at-init "$(cut -d' ' -f1 /proc/uptime)"

# quillex on the sample: the screen stays after it ends.
QUIPSET_SCREEN_DUMP=/tmp/quillex.dump on_tty1 quillex /sample/QUOTES.TXT
report quillex-status $?
cat /dev/vcsa1 >/tmp/quillex.vcsa
send_file quillex.dump /tmp/quillex.dump
send_file quillex.vcsa /tmp/quillex.vcsa

# dawnlit NAME COLLECTION BEFORE: dawnlit waits on tty1 for a key the host
# presses through the monitor once "@@ NAME-waiting yes" comes; BEFORE is the
# console before it, to tell its screen from.
dawnlit_with_key() {
  QUIPSET_SCREEN_DUMP=/tmp/$1.dump on_tty1 dawnlit "$2" c &
  pid=$!
  if await_new_screen "$3"; then
    mv "$3.new" "/tmp/$1-wait.vcsa"
    report "$1-waiting" yes
  else
    report "$1-waiting" no
  fi
  if await_end 60 $pid; then
    report "$1-status" $status
  else
    report "$1-status" "still waiting 60 seconds after the key"
    kill $pid
  fi
  cat /dev/vcsa1 >"/tmp/$1-after.vcsa"
  [ -f "/tmp/$1.dump" ] && send_file "$1.dump" "/tmp/$1.dump"
  [ -f "/tmp/$1-wait.vcsa" ] && send_file "$1-wait.vcsa" "/tmp/$1-wait.vcsa"
  send_file "$1-after.vcsa" "/tmp/$1-after.vcsa"
}
# The sample's first tagline, then one holding every byte.
dawnlit_with_key dawnlit QUOTES /tmp/quillex.vcsa
dawnlit_with_key glyphs /sample/GLYPHS /tmp/dawnlit-after.vcsa

# The boot unit's command line, run as the unit runs it: on tty1 with no key
# pressed. With a limit dawnlit ends by itself; one that waits on past the
# limit has none.
if grep -q quipset.boot_unit /proc/cmdline; then
  while read -r collection; do
    mkdir -p "$(dirname "$collection")"
    cp /tmp/QUOTES.TAG "$collection"
  done </boot-unit-collections
  mkdir -p /var/lib/quipset
  limit=$(cat /boot-unit-limit)
  began=$(cut -d' ' -f1 /proc/uptime)
  on_tty1 boot-unit-command &
  pid=$!
  if await_end $((limit + 10)) $pid; then
    ended=$(cut -d' ' -f1 /proc/uptime)
    report boot-unit ended
    report boot-unit-status $status
    report boot-unit-waited "$(awk "BEGIN { print $ended - $began }")"
    cat /dev/vcsa1 >/tmp/boot-unit-after.vcsa
    send_file boot-unit-after.vcsa /tmp/boot-unit-after.vcsa
  else
    report boot-unit unsupported
    kill $pid
    wait $pid
  fi
fi

report uptime-at-end "$(cut -d' ' -f1 /proc/uptime)"
report done
poweroff -f
