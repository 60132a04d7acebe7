#!/usr/bin/env bash
# Hidden start: with "hide" = "yes" stored, the window hides itself when it
# first gets the focus and only the tray icon shows; a tray click brings it
# back for good. Without a tray host nothing may hide the window for lack of
# a way back: it stays shown, and minimising is an ordinary minimise.
set -u
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb-session.sh"
. "$here/visibility-helpers.sh"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; stop_x_session; rm -rf "$work"' EXIT
mode=${2:-with-tray}
if [ "$mode" = with-tray ]; then start_x_session with-tray || exit 1; else start_x_session || exit 1; fi
prepare_kelvora "$binary"
printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"

start_kelvora; pids+=("$pid")
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }

if [ "$mode" = with-tray ]; then
  check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
  check "the window hides itself at start" wait_for 10 is_gone "$win"
  sleep 1
  check "... and stays hidden" is_gone "$win"
  click_tray_icon "$pid"
  check "a tray click shows it" wait_for 5 is_shown "$win"
  sleep 1.5
  check "... and it stays shown" is_shown "$win"
  xdotool windowminimize "$win"
  wait_for 5 is_gone "$win"
  click_tray_icon "$pid"
  check "after a minimise and a tray click it is shown" wait_for 5 is_shown "$win"
  sleep 1.5
  check "... and stays shown" is_shown "$win"
else
  sleep 2
  check "without a tray the window stays shown" is_shown "$win"
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool key alt+h
  sleep 1
  check "Alt+H does not hide it either" is_shown "$win"
  xdotool windowminimize "$win"
  check "minimising gives an ordinary minimised window" wait_for 5 is_iconic "$win"
  check "... still on the taskbar" on_taskbar "$win"
  xdotool windowactivate "$win" 2>/dev/null
  check "activating it brings it back" wait_for 5 is_normal "$win"
  check "... shown" wait_for 5 is_shown "$win"
fi
check "the stored setting is left as it was" grep -qx '"hide"="yes"' "$XDG_CONFIG_HOME/Kelvora.conf"

kill -TERM "$pid"; wait_kelvora_exit "$pid"
check "it ends with 0 (got $rc)" [ "$rc" = 0 ]
report
