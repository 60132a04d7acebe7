#!/usr/bin/env bash
# Hidden start: with "hide" = "yes" stored, the window hides itself when it
# first gets the focus and only the tray icon shows; a tray click brings it
# back for good. Without a tray host nothing may hide the window for lack of
# a way back: it stays shown, and minimising is an ordinary minimise.
#   hidden_start.sh <kelvora executable> with-tray|without-tray
set -euo pipefail
binary=$1
mode=${2:-with-tray}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
if [ "$mode" = with-tray ]; then start_x_session --tray; else start_x_session; fi
prepare_kelvora "$binary"
printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"

start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }

# What must not happen is checked over a while: the time is what is tested.
if [ "$mode" = with-tray ]; then
  check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
  check "the window hides itself at start" wait_for 10 is_gone "$win"
  check "... and stays hidden" holds_for 1 is_gone "$win"
  click_tray_icon "$pid"
  check "a tray click shows it" wait_for 5 is_shown "$win"
  check "... and it stays shown" holds_for 1.5 is_shown "$win"
  xdotool windowminimize "$win"
  wait_for 5 is_gone "$win" || true
  click_tray_icon "$pid"
  check "after a minimise and a tray click it is shown" wait_for 5 is_shown "$win"
  check "... and stays shown" holds_for 1.5 is_shown "$win"
else
  check "without a tray the window is shown" wait_for 10 is_shown "$win"
  check "... and stays shown" holds_for 2 is_shown "$win"
  activate_window "$win" || true
  xdotool key alt+h
  check "Alt+H does not hide it either" holds_for 1 is_shown "$win"
  xdotool windowminimize "$win"
  check "minimising gives an ordinary minimised window" wait_for 5 is_iconic "$win"
  check "... still on the taskbar" on_taskbar "$win"
  xdotool windowactivate "$win" 2>/dev/null || true
  check "activating it brings it back" wait_for 5 is_normal "$win"
  check "... shown" wait_for 5 is_shown "$win"
fi
check "the stored setting is left as it was" grep -qx '"hide"="yes"' "$XDG_CONFIG_HOME/Kelvora.conf"

kill -TERM "$pid"; wait_exit "$pid"
check "it ends with 0" equals "$EXIT_RC" 0
report "$work/kelvora.log"
