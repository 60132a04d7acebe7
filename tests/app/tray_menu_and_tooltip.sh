#!/usr/bin/env bash
# The tray icon's menu and tooltip in an XEmbed tray host, with the program
# in a network namespace facing a veth peer: the tooltip follows the traffic
# that crosses the link, shows over the icon, and the icon's menu hides and
# shows the window and ends the program as "Выход" does, database saved.
# The tooltip's text is read from the program's log of each new tooltip
# (Qt logging category kelvora.tray).
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

quiet_pair kvt 10.204.0
# The peer is the program's way out: the tooltip's totals are the uplinks'.
ip -n "$nsa" route add default via 10.204.0.2

start_x_session --tray
prepare_kelvora "$binary"
export LC_ALL=C.UTF-8 QT_LOGGING_RULES="kelvora.tray.debug=true"
db=$work/kelvora.db

tooltip() { # the last tooltip the program set, its lines joined by " | "
  sed -n 's/^kelvora\.tray: tooltip: //p' "$work/kelvora.log" | tail -n 1
}
# The tooltip for the interface's counters (nothing else moves in the
# namespace: the loopback stays idle) and a receive speed.
expected_tooltip() { # speed-text, of both directions
  read -r rx tx <<<"$(link_bytes "$nsa" va)"
  python3 - "$rx" "$tx" "$1" <<'PY'
import sys
from decimal import Decimal, ROUND_HALF_UP
def size(n):
    if n < 1024:
        return f"{n} b"
    for unit, scale in (("Kb", 1024), ("Mb", 1048576)):
        if n < scale * 1024 or unit == "Mb":
            return str(Decimal(n / scale).quantize(Decimal("0.01"), ROUND_HALF_UP)) + " " + unit
rx, tx, speed = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
print(f"Kelvora | Получено за сегодня: {size(rx)} | Отправлено за сегодня: {size(tx)} | Текущая скорость: {speed}"
      f" | Скорость отправки: {speed}")
PY
}
tooltip_is() { equals "$(tooltip)" "$(expected_tooltip "$1")"; }
# Some tooltip so far has shown a receive speed.
received_some() {
  sed -n 's/^kelvora\.tray: tooltip: //p' "$work/kelvora.log" | grep 'Текущая скорость: [1-9]' >/dev/null
}
# A tooltip window of the program is on the screen.
tooltip_window_shown() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$pid" --name '' 2>/dev/null || true); do
    [[ $(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null) == *TOOLTIP* ]] && return 0
  done
  return 1
}
# The right clicks the icon has reported so far.
context_clicks() { grep -c '^kelvora\.tray: icon activated: context' "$work/kelvora.log" || true; }
menu_failure() { # what the program said of its icon and menu, and what lies under the pointer
  echo "the tray menu did not open; the program's last words on its icon:" >&2
  grep '^kelvora\.tray: \(icon\|menu\)' "$work/kelvora.log" | tail -n 4 >&2 || true
  xdotool getmouselocation >&2 || true
  return 1
}
# Opens the icon's menu with a right click and picks its item number $1
# (1: "Показать/скрыть окно", 2: "Выход") with the keyboard. A click the
# icon never reported did not reach the program (seldom, under a sanitizer's
# load): it is given once more. A click the icon reported that brings no
# menu is a fault.
tray_menu_pick() {
  local before i keys=()
  before=$(context_clicks)
  right_click_tray_icon "$pid"
  if ! wait_for 5 menu_open "$pid"; then
    [ "$(context_clicks)" = "$before" ] || menu_failure || return 1
    echo "note: the icon did not report the right click; clicking once more" >&2
    right_click_tray_icon "$pid"
    wait_for 5 menu_open "$pid" || menu_failure || return 1
  fi
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}

start_kelvora ip netns exec "$nsa"
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
wait_for 20 polled_once "$pid" || echo "the program made no poll"
check "the tooltip: Kelvora, today's totals and no speed" wait_for 15 tooltip_is "0 b/s"

# Echo requests of 1000 data bytes from the peer, 2 s of them.
ip netns exec "$nsb" ping -q -c 200 -i 0.01 -s 1000 -W 1 10.204.0.1 >/dev/null &
traffic=$!
check "while the traffic flows the tooltip shows a receive speed" wait_for 15 received_some
wait "$traffic"
check "after it the tooltip has the day's totals and no speed" wait_for 15 tooltip_is "0 b/s"
check "... the traffic is in them" test "$(link_bytes "$nsa" va | cut -d' ' -f1)" -ge $((200 * 1042))

pos=$(wait_for 5 tray_icon_of "$pid")
xdotool mousemove "${pos% *}" "${pos#* }"
check "the tooltip shows over the icon" wait_for 10 tooltip_window_shown
xdotool mousemove 600 600

check "the icon's menu opens on a right click" tray_menu_pick 1
check "its Показать/скрыть окно hides the window" wait_for 5 is_gone "$win"
check "... and closes the menu" wait_for 5 menu_closed "$pid"
check "the menu opens again" tray_menu_pick 1
check "... and Показать/скрыть окно shows the window again" wait_for 5 is_shown "$win"
click_tray_icon "$pid"
check "a left click on the icon still hides it" wait_for 5 is_gone "$win"

check "the menu opens once more" tray_menu_pick 2
wait_exit "$pid"
check "the menu's Выход ends the program with 0" equals "$EXIT_RC" 0
check "... and saves the day's totals" \
  equals "$(python3 "$kelvora_db" totals "$db" 10.204.0.1 2>&1)" "$(link_bytes "$nsa" va)"

report "$work/kelvora.log"
