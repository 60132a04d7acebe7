#!/usr/bin/env bash
# One run per user and display, with the real program beside a tray host: a
# second start ends with 0 and brings the running window to the front, from
# behind another window, from the tray and from a minimise; one process and
# one tray icon remain, and the second start writes no database. A start on
# another display runs on its own, and the socket of a killed run does not
# stop the next start.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session --tray
prepare_kelvora "$binary"
# The socket goes into the user's runtime folder, the test's own (prepare_kelvora).
socket="$XDG_RUNTIME_DIR/kelvora-$(id -u)-$DISPLAY"

# The running processes of the test's copy.
copies() {
  local p n=0
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$work/kelvora" ] && process_running "${p#/proc/}" && n=$((n + 1))
  done
  echo "$n"
}
# The program's icons embedded in the tray host.
tray_icons() {
  local tray
  for tray in $(xdotool search --class trayer 2>/dev/null || true); do
    xwininfo -tree -id "$tray" 2>/dev/null | awk '/"Kelvora"/ {print $1}' || true
  done | sort -u | wc -l
}
one_run() { equals "$(copies)" 1 && equals "$(tray_icons)" 1; }
# Window $1 lies above window $2 in the window manager's stacking order.
stacked_above() {
  local ids i top=-1 below=-1
  read -ra ids <<<"$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')"
  for i in "${!ids[@]}"; do
    (("${ids[i]}" == $1)) && top=$i
    (("${ids[i]}" == $2)) && below=$i
  done
  ((top > below && below >= 0))
}
# start_again: one more start of the copy, waited for; sets EXIT_RC.
start_again() {
  "$work/kelvora" >>"$work/kelvora.log" 2>&1 &
  wait_exit $! 20
}

start_kelvora; first=$pid
win=$(wait_main_window "$first") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the window is shown at start" wait_for 10 is_shown "$win"
check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$first"
check "the run listens on its socket" test -S "$socket"

# Behind another window, which has the focus.
xmessage -title cover -geometry 900x700+100+100 cover >/dev/null 2>&1 &
cover_pid=$!
at_exit stop_process "$cover_pid"
cover=$(wait_for 10 visible_window cover) || { echo "FAIL: no covering window"; exit 1; }
activate_window "$cover"
check "the other window covers the program's" stacked_above "$cover" "$win"
start_again
check "a second start ends with 0" equals "$EXIT_RC" 0
check "... and brings the window to the front" wait_for 5 stacked_above "$win" "$cover"
check "... with the focus" wait_for 5 is_active "$win"
check "one process and one tray icon remain" one_run
check "the second start wrote no database" test ! -e "$work/kelvora.db"

click_tray_icon "$first"
check "a tray click hides the window" wait_for 5 is_gone "$win"
start_again
check "a start while it is in the tray ends with 0" equals "$EXIT_RC" 0
check "... and shows the window" wait_for 5 is_shown "$win"
check "... with the focus" wait_for 5 is_active "$win"
click_tray_icon "$first"
check "the next tray click hides it again, as after a tray click that showed it" wait_for 5 is_gone "$win"
click_tray_icon "$first"
wait_for 5 is_shown "$win" || true

xdotool windowminimize "$win"
check "minimising hides the window" wait_for 5 is_gone "$win"
start_again
check "a start after a minimise ends with 0" equals "$EXIT_RC" 0
check "... and shows the window" wait_for 5 is_shown "$win"
check "... restored, not minimised" wait_for 5 is_normal "$win"
check "one process and one tray icon remain after all the starts" one_run

# Another display is another instance.
first_display=$DISPLAY
start_x_session
second_display=$DISPLAY
export DISPLAY=$first_display
start_kelvora env DISPLAY="$second_display"; other=$pid
check "a start on another display opens its own window" \
  wait_for 15 env DISPLAY="$second_display" bash -c "xdotool search --onlyvisible --pid $other --name '^Kelvora\$' >/dev/null"
check "... and runs beside the first" holds_for 1 process_running "$other"
check "... with its own socket" test -S "$XDG_RUNTIME_DIR/kelvora-$(id -u)-$second_display"
kill -TERM "$other"; wait_exit "$other"
check "the other display's run ends with 0" equals "$EXIT_RC" 0

# A killed run leaves its socket file behind.
kill -KILL "$first"; wait "$first" 2>/dev/null || true
check "a killed run leaves its socket" test -S "$socket"
start_kelvora; next=$pid
win=$(wait_main_window "$next") || { echo "FAIL: no window after the killed run"; cat "$work/kelvora.log"; exit 1; }
check "the next start runs all the same" wait_for 10 is_shown "$win"
check "... and puts up its tray icon" wait_for 10 tray_icon_embedded "$next"
start_again
check "a start after it ends with 0" equals "$EXIT_RC" 0
check "one process and one tray icon" one_run

kill -TERM "$next"; wait_exit "$next"
check "the run ends with 0" equals "$EXIT_RC" 0
check "... and takes its socket with it" test ! -e "$socket"
report "$work/kelvora.log"
