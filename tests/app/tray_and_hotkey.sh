#!/usr/bin/env bash
# The program beside an XEmbed tray host: its icon is embedded, a click on it
# hides and shows the window, minimising hides it, Alt+H toggles it whatever
# NumLock and CapsLock are, and a second copy, another user's on the same
# display, finds Alt+H taken and runs on without the hotkey. A tray host that
# restarts gets the icon again.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session --tray
prepare_kelvora "$binary"

start_kelvora; first=$pid
win=$(wait_main_window "$first") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the window is shown at start" wait_for 10 is_shown "$win"
check "the tray icon is embedded in the tray host" wait_for 10 tray_icon_embedded "$first"

click_tray_icon "$first"
check "a tray click hides the window and its taskbar entry" wait_for 5 is_gone "$win"
click_tray_icon "$first"
check "the next tray click shows it again" wait_for 5 is_shown "$win"

for lock in none Num_Lock Caps_Lock; do
  if [ "$lock" != none ]; then
    xdotool key "$lock"
    check "$lock is on" wait_for 5 lock_on "$lock"
  fi
  xdotool key alt+h
  check "Alt+H hides the window (lock: $lock)" wait_for 5 is_gone "$win"
  xdotool key alt+h
  check "Alt+H shows it again (lock: $lock)" wait_for 5 is_shown "$win"
  if [ "$lock" != none ]; then xdotool key "$lock"; fi
done

xdotool key alt+h
wait_for 5 is_gone "$win" || true
click_tray_icon "$first"
check "a tray click shows what Alt+H hid" wait_for 5 is_shown "$win"

xdotool windowminimize "$win"
check "minimising hides the window and its taskbar entry" wait_for 5 is_gone "$win"
click_tray_icon "$first"
check "a tray click after minimising shows it" wait_for 5 is_shown "$win"
check "... restored, not minimised" wait_for 5 is_normal "$win"
xdotool windowminimize "$win"
wait_for 5 is_gone "$win" || true
xdotool key alt+h
check "Alt+H after minimising shows it restored" wait_for 5 is_shown "$win"
check "... not minimised" wait_for 5 is_normal "$win"
check "and it stays shown for a second" holds_for 1 is_shown "$win"

# A second copy finds Alt+H held by the first. One user has one run per
# display, so the copy is another user's, with folders of its own; only root
# may start it.
second=
if [ "$(id -u)" -eq 0 ]; then
  other="$work/other"
  mkdir -p "$other"
  chown 65534:65534 "$other"
  chmod o+x "$work"
  start_kelvora setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$other" XDG_CONFIG_HOME="$other/config" XDG_DATA_HOME="$other/data" XDG_RUNTIME_DIR="$other"
  second=$pid
  win2=$(wait_main_window "$second") || { echo "FAIL: no window of the second copy"; exit 1; }
  check "the second copy starts normally" wait_for 10 is_shown "$win2"
  xdotool key alt+h
  check "Alt+H hides the first copy" wait_for 5 is_gone "$win"
  check "... and leaves the second one alone" holds_for 0.5 is_shown "$win2"
  xdotool key alt+h
  check "Alt+H shows the first copy again" wait_for 5 is_shown "$win"
  click_tray_icon "$second"
  check "the second copy's tray icon still works" wait_for 5 is_gone "$win2"
  check "the second copy runs on" process_running "$second"
else
  echo "skip: a second user's copy needs root"
fi

kill "$tray_host"
wait "$tray_host" 2>/dev/null || true
start_tray_host
check "a restarted tray host gets the icon again" wait_for 10 tray_icon_embedded "$first"
click_tray_icon "$first"
check "... and a click on it still hides the window" wait_for 5 is_gone "$win"

kill -TERM "$first"; wait_exit "$first"
check "the first copy ends with 0" equals "$EXIT_RC" 0
if [ -n "$second" ]; then
  kill -TERM "$second"; wait_exit "$second"
  check "the second copy ends with 0" equals "$EXIT_RC" 0
fi
report "$work/kelvora.log"
