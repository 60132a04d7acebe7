#!/usr/bin/env bash
# Hidden start: with "hide" = "yes" stored, the window hides itself when it
# first gets the focus and only the tray icon shows; a tray click brings it
# back for good. Without a tray host nothing may hide the window for lack of
# a way back: it stays shown, and minimising is an ordinary minimise. A tray
# host that comes within the tray wait (as a panel starting together with
# the program does) hides the window as soon as it is there; one that comes
# after the wait leaves it shown. A wait that runs out is told once in the
# window, by a line the user can put away, until a tray comes; with a tray
# nothing is told.
#   hidden_start.sh <kelvora executable> with-tray|late-tray|without-tray
set -euo pipefail
binary=$1
mode=${2:-with-tray}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
if [ "$mode" = with-tray ]; then start_x_session --tray; else start_x_session; fi
# The window's hint line is read as a screen reader reads it.
start_accessibility_bus
prepare_kelvora "$binary"
printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"
# Without a tray the whole wait is part of the test: a short one.
if [ "$mode" = without-tray ]; then export KELVORA_TRAY_WAIT_MS=2000; fi

start_kelvora
started_ms=$(_now_ms)
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
gave_up() { grep -q "no system tray after" "$work/kelvora.log"; }
not() { ! "$@"; }
hint='Область уведомлений не найдена*'
hint_shown() { ui find "$hint" label >/dev/null 2>&1; }
# The hint's lines among the window's showing objects.
hints_shown() { ui dump | grep -c "^ *label 'Область уведомлений не найдена" || true; }

# What must not happen is checked over a while: the time is what is tested.
if [ "$mode" = with-tray ]; then
  check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
  check "the window hides itself at start" wait_for 10 is_gone "$win"
  check "... and stays hidden" holds_for 1 is_gone "$win"
  click_tray_icon "$pid"
  check "a tray click shows it" wait_for 5 is_shown "$win"
  check "... and it stays shown" holds_for 1.5 is_shown "$win"
  check "... with no hint about a missing tray" not hint_shown
  xdotool windowminimize "$win"
  wait_for 5 is_gone "$win" || true
  click_tray_icon "$pid"
  check "after a minimise and a tray click it is shown" wait_for 5 is_shown "$win"
  check "... and stays shown" holds_for 1.5 is_shown "$win"
elif [ "$mode" = late-tray ]; then
  check "without a tray yet the window is shown" wait_for 10 is_shown "$win"
  check "... with no hint while it waits" not hint_shown
  # The tray host comes 4 s after the program, as at a login.
  left_ms=$((started_ms + 4000 - $(_now_ms)))
  ((left_ms > 0)) || left_ms=0
  check "... and stays shown until the tray comes" holds_for "$(awk -v m="$left_ms" 'BEGIN { printf "%.3f", m / 1000 }')" is_shown "$win"
  start_tray_host
  check "the tray icon is embedded in the late tray" wait_for 10 tray_icon_embedded "$pid"
  check "the window hides itself when the tray comes" wait_for 5 is_gone "$win"
  check "... and stays hidden" holds_for 1 is_gone "$win"
  click_tray_icon "$pid"
  check "a tray click shows it" wait_for 5 is_shown "$win"
  check "the wait did not run out" not gave_up
  check "... and no hint about a missing tray came" not hint_shown
else
  check "without a tray the window is shown" wait_for 10 is_shown "$win"
  check "the wait for a tray runs out" wait_for 10 gave_up
  check "... and the window stays shown" holds_for 1 is_shown "$win"
  check "... saying why, in the window" wait_for 10 hint_shown
  check "... and how to hide it" grep -q 'Alt+H' <<<"$(ui text "$hint" label)"
  check "... once" equals "$(hints_shown)" 1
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
  check "the hint is still there, once" equals "$(hints_shown)" 1
  check "... with a button that puts it away" ui find "Скрыть подсказку" "push button"
  start_tray_host
  check "a tray that comes after the wait gets the icon" wait_for 10 tray_icon_embedded "$pid"
  check "... and leaves the window shown" holds_for 1.5 is_shown "$win"
  check "... and the hint, past now, goes" wait_for 5 not hint_shown
fi
check "the stored setting is left as it was" grep -qx '"hide"="yes"' "$XDG_CONFIG_HOME/Kelvora.conf"

kill -TERM "$pid"; wait_exit "$pid"
check "it ends with 0" equals "$EXIT_RC" 0
report "$work/kelvora.log"
