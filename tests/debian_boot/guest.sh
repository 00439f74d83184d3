#!/bin/sh
# The guest's side of the boot test, installed in the Debian root as
# /usr/local/sbin/quipset-boot-check and run by two units of its own:
#   before: ahead of dawnlit.service, keeps the state files as the boot
#     found them (and, for quipset.boot=no-collection, takes the collection
#     away);
#   watch: from early in the boot on, reports over the second serial line
#     what the host cannot see from outside, each as a line "@@ NAME VALUE",
#     each file as "@@file NAME", its bytes in base64, "@@end".
#   generator: a systemd generator; quipset.wait=SECONDS on the kernel's
#     command line sets the unit's QUIPSET_WAIT, as systemctl edit would.
# The host presses the keys and takes the pictures; this side waits for
# the screens, reads the units' state and the journal, and powers off.
state=/var/lib/quipset
kept=/run/quipset-boot
mode=$(sed -n 's/.*quipset\.boot=\([a-z-]*\).*/\1/p' /proc/cmdline)

case $(basename "$0") in
  *generator*) set -- generator "$@" ;;
esac

report() { echo "@@ $*"; }
send_file() {
  [ -f "$2" ] || return 0
  echo "@@file $1"
  base64 "$2"
  echo "@@end"
}
uptime_now() { cut -d' ' -f1 /proc/uptime; }
# await_screen TTY SECONDS: until the console shows a finished boot screen
# (its footer is drawn last) and holds it for half a second.
await_screen() {
  tries=0
  while [ $tries -lt $(($2 * 4)) ]; do
    if grep -a -q 'TagLine Number' "/dev/vcs$1" 2>/dev/null; then
      cat "/dev/vcsa$1" >/tmp/screen.a
      sleep 0.5
      cat "/dev/vcsa$1" >/tmp/screen.b
      cmp -s /tmp/screen.a /tmp/screen.b && return 0
    fi
    sleep 0.25
    tries=$((tries + 1))
  done
  return 1
}
# await SECONDS COMMAND...: until COMMAND succeeds, polled four times a second.
await() {
  limit=$(($1 * 4))
  shift
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -lt $limit ] || return 1
    sleep 0.25
  done
}
dawnlit_done() {
  case $(systemctl show -P SubState dawnlit.service) in
    exited | dead | failed) return 0 ;;
  esac
  return 1
}
tty1_login() { grep -a -q 'login: ' /dev/vcs1; }

case $1 in
  generator)
    wait=$(sed -n 's/.*quipset\.wait=\([0-9]*\).*/\1/p' /proc/cmdline)
    [ -n "$wait" ] || exit 0
    mkdir -p "$2/dawnlit.service.d"
    printf '[Service]\nEnvironment=QUIPSET_WAIT=%s\n' "$wait" >"$2/dawnlit.service.d/wait.conf"
    ;;
  before)
    mkdir -p "$kept/before"
    for file in QUOTES.POI BOOT.LOG; do
      [ -f "$state/$file" ] && cp -p "$state/$file" "$kept/before/"
    done
    if [ "$mode" = no-collection ] && [ -f "$state/QUOTES.TAG" ]; then
      mv "$state/QUOTES.TAG" /var/lib/QUOTES.TAG.away
    fi
    exit 0
    ;;
  watch)
    exec </dev/null >/dev/ttyS1 2>&1
    report mode "$mode"
    report uptime-at-watch "$(uptime_now)"
    for console in /sys/class/vtconsole/vtcon*; do
      report vtconsole "${console##*/} $(cat "$console/name") bound $(cat "$console/bind")"
    done
    case $mode in
      key | limit)
        if await_screen 1 240; then
          report drawn "$(uptime_now)"
          send_file boot.vcsa /tmp/screen.b
        else
          report drawn no
        fi
        await 240 dawnlit_done
        report dawnlit-ended "$(uptime_now)"
        if await 120 tty1_login; then report tty1-login yes; else report tty1-login no; fi
        ;;
    esac
    report system "$(systemctl is-system-running --wait)"
    report uptime-at-settled "$(uptime_now)"
    for property in ActiveState SubState Result ConditionResult ExecMainStatus \
        InactiveExitTimestampMonotonic ExecMainStartTimestampMonotonic \
        ExecMainExitTimestampMonotonic ActiveEnterTimestampMonotonic; do
      report "dawnlit.$property" "$(systemctl show -P "$property" dawnlit.service)"
    done
    report getty-tty1.start "$(systemctl show -P ExecMainStartTimestampMonotonic getty@tty1.service)"
    report getty-ttyS0.start "$(systemctl show -P ExecMainStartTimestampMonotonic serial-getty@ttyS0.service)"
    report console-setup.end "$(systemctl show -P ActiveEnterTimestampMonotonic console-setup.service)"
    report udev-trigger.end "$(systemctl show -P ActiveEnterTimestampMonotonic systemd-udev-trigger.service)"
    journalctl -b -u dawnlit.service -p warning -o cat --no-pager | sed 's/^/@@ warning /'
    journalctl -b -u dawnlit.service -o short-monotonic --no-pager | sed 's/^/@@ journal /'
    systemd-analyze critical-chain getty@tty1.service --no-pager 2>&1 | sed 's/^/@@ chain /'
    systemctl --failed --plain --no-legend --no-pager | sed 's/^/@@ failed-unit /'
    send_file after.POI "$state/QUOTES.POI"
    send_file after.LOG "$state/BOOT.LOG"
    send_file before.POI "$kept/before/QUOTES.POI"
    send_file before.LOG "$kept/before/BOOT.LOG"

    # The same screen drawn again now that the boot has settled, on tty8 (past
    # the consoles logind starts a getty on as they are shown):
    # the collection, the pointer file and the log as the boot found them,
    # the clock at the minute the boot's run wrote to its log.
    case $mode in
      key | limit)
        redraw=/run/quipset-redraw
        mkdir -p "$redraw"
        cp "$state/QUOTES.TAG" "$redraw/"
        cp -p "$kept/before/"* "$redraw/" 2>/dev/null
        log=$(cat "$state/BOOT.LOG")
        day=$(printf '%s' "$log" | cut -b 1-2)
        month=$(printf '%s' "$log" | cut -b 4-5)
        year=$(printf '%s' "$log" | cut -b 7-10)
        time=$(printf '%s' "$log" | cut -b 12-16)
        date -s "$year-$month-$day $time:00" >/dev/null
        # The console allocated first, and udev's rule for a new console
        # (console-setup's) done before anything is drawn on it.
        openvt -c 8 -w -- true
        udevadm settle --timeout=20
        openvt -c 8 -s -w -- sh -c "cd $redraw && TERM=linux QUIPSET_WAIT=120 exec dawnlit QUOTES c" &
        redrawing=$!
        if await_screen 8 120; then
          report redrawn "$(uptime_now)"
          send_file redraw.vcsa /tmp/screen.b
        else
          report redrawn no
        fi
        wait $redrawing
        report redraw-ended "$?"
        ;;
    esac
    report done
    sync
    systemctl poweroff
    ;;
esac
