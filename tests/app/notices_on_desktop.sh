#!/usr/bin/env bash
# A data cap's notice as the user meets it, on a real notification server of
# Debian's (dunst or xfce4-notifyd) on an X display and a session bus of the
# test's own. The program is a copy outside any icon theme, as a portable or
# build-tree copy is: its notice must still show the program's picture. With
# dunst, the notice's "Открыть", through dunst's own call (dunstctl action),
# brings the minimised window back; with xfce4-notifyd, a click on the
# notice does.
#   notices_on_desktop.sh <kelvora executable> dunst|xfce4-notifyd
set -euo pipefail
binary=$1
server=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

quiet_pair kvd 10.205.0
start_x_session
prepare_kelvora "$binary"
export HOME=$work/home
mkdir -p "$HOME"
# The session bus, with the accessibility bus on it: xfce4-notifyd's
# buttons are found by their names.
start_accessibility_bus

case $server in
  dunst)
    need_tools dunst dunstctl
    # Debian's own configuration, with one change: a notice stays until it
    # is acted on or closed. Its ten seconds can pass on a busy machine
    # before the checks of its window and icon are done, and "Открыть" then
    # finds no notice.
    mkdir -p "$XDG_CONFIG_HOME/dunst/dunstrc.d"
    cp /etc/xdg/dunst/dunstrc "$XDG_CONFIG_HOME/dunst/dunstrc"
    printf '[urgency_normal]\n    timeout = 0\n' >"$XDG_CONFIG_HOME/dunst/dunstrc.d/50-kept.conf"
    dunst >"$work/server.log" 2>&1 &
    ;;
  xfce4-notifyd)
    notifyd=/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd
    xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
    [ -x "$notifyd" ] && [ -x "$xfconfd" ] || { echo "SKIP: xfce4-notifyd is not installed"; exit 77; }
    # Its settings come from xfconfd, which the bus starts for it; the log
    # of notices is on, as for a user who keeps them.
    bus_service org.xfce.Xfconf "$xfconfd"
    xfconf-query -c xfce4-notifyd -p /notification-log -n -t bool -s true
    "$notifyd" >"$work/server.log" 2>&1 &
    ;;
  *) echo "unknown server $server"; exit 2 ;;
esac
server_pid=$!
at_exit stop_process "$server_pid"
wait_for 20 bus_name_owned org.freedesktop.Notifications || { echo "FAIL: $server did not start"; cat "$work/server.log"; exit 1; }

cat >"$XDG_CONFIG_HOME/Kelvora.quotas.json" <<'JSON'
{"quotas": [
  {"name": "Канал", "addresses": ["10.205.0.1"], "direction": "received",
   "limit_bytes": 200000, "period": "day", "warn_percent": [80]}
]}
JSON

start_kelvora ip netns exec "$nsa"
# The window manager minimises only a window it has mapped: a request
# before then is lost.
wait_shown_main_window "$pid"
wait_for 20 polled_once "$pid" || echo "the program made no poll"
xdotool windowminimize "$win"
check "the window is minimised before the notice" wait_for 5 is_iconic "$win"

# 170 echo requests of 1000 data bytes: 177140 bytes, past 80% of the cap.
ip netns exec "$nsb" ping -q -c 170 -i 0.01 -s 1000 -W 1 10.205.0.1 >/dev/null

# The server's notice windows, as the user sees them: the program's icon is
# there when its blue ground covers 16 by 16 pixels or more.
notice_window() {
  local w
  for w in $(xdotool search --onlyvisible --class "$1" 2>/dev/null || true); do
    echo "$w"
    return 0
  done
  return 1
}
icon_shown() {
  # Without a window import waits for the user to click one.
  [ -n "$1" ] || return 1
  import -window "$1" "$work/notice.png" 2>/dev/null || return 1
  local size
  size=$(identify -format '%w %h' "$work/notice.png") || return 1
  [ "$(count_pixels "$work/notice.png" 0 0 ${size% *} ${size#* } icon)" -ge 256 ]
}

if [ "$server" = dunst ]; then
  displayed() { [ "$(dunstctl count displayed)" -ge 1 ]; }
  check "the notice is shown" wait_for 20 displayed
  process_running "$server_pid" || { echo "dunst has ended; its log:"; cat "$work/server.log"; }
  notice=$(wait_for 10 notice_window Dunst) || true
  check "... in dunst's window" test -n "$notice"
  check "... with the program's icon" wait_for 5 icon_shown "$notice"
  # What dunst tells of a notice: its history, where a closed one goes.
  field() {
    dunstctl history | python3 -c '
import json, sys
notices = json.load(sys.stdin)["data"][0]
print(notices[0][sys.argv[1]]["data"] if notices else "")' "$1"
  }
  check "the window stays minimised while the notice is up" is_iconic "$win"
  dunstctl action 0
  check "Открыть brings the window back" wait_for 10 is_normal "$win"
  check "... shown" wait_for 5 is_shown "$win"
  dunstctl close
  in_history() { [ "$(dunstctl count history)" -ge 1 ]; }
  check "the closed notice is in dunst's history" wait_for 10 in_history
  check "... the program's" equals "$(field appname)" Kelvora
  check "... naming the rule" grep -q 'Канал' <<<"$(field summary)"
  check "... with its default action" equals "$(field default_action_name)" default
else
  notice=$(wait_for 20 notice_window Xfce4-notifyd) || true
  check "the notice is shown in xfce4-notifyd's window" test -n "$notice"
  check "... with the program's icon" wait_for 5 icon_shown "$notice"
  # The action's button, found by its name as a screen reader finds it.
  notice_ui() { /usr/bin/python3 "$accessible_py" "$server_pid" "$@"; }
  check "its button Открыть is there" notice_ui wait Открыть "push button"
  at=$(notice_ui centre Открыть "push button") && click_at "${at% *}" "${at#* }"
  check "a click on Открыть brings the window back" wait_for 10 is_normal "$win"
  check "... shown" wait_for 5 is_shown "$win"
fi

kill -TERM "$pid"; wait_exit "$pid"
check "it ends with 0" equals "$EXIT_RC" 0
report "$work/kelvora.log"
