#!/usr/bin/env bash
# The tray goes away while the window is hidden in it. A tray that is back
# within a few seconds (a panel that restarts) keeps the window hidden, its
# icon in the new tray; one that stays away leaves no way back to the window
# but Alt+H, so the window is shown again.
#   sni     a StatusNotifierItem panel on a session bus of the test's own
#           restarts, away for a second; then its host leaves while its
#           watcher stays; then the whole panel ends
#   xembed  a StatusNotifierItem panel beside an XEmbed tray ends, and the
#           icon moves to the XEmbed tray; the tray host restarts, away for
#           a second; then it ends
#   tray_host_gone.sh <kelvora executable> sni|xembed
set -euo pipefail
binary=$1
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
if [ "$mode" = xembed ]; then start_x_session --tray; else start_x_session; fi
start_session_bus
prepare_kelvora "$binary"
export QT_LOGGING_RULES="kelvora.tray.debug=true"
start_sni_host
start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the item registers with the panel" wait_for 10 sni_item_registered
check "the window is shown" wait_for 10 is_shown "$win"
sni activate
check "Activate hides the window" wait_for 5 is_gone "$win"

# How many times the program has seen a panel show its item.
item_shown() { grep -c "StatusNotifierItem shown" "$work/kelvora.log" || true; }
gave_up() { grep -q "did not come back" "$work/kelvora.log"; }
# A restarted tray comes a second after the program has seen the old one
# go: it is the wait for a tray coming back that is tested, not a restart
# too quick for the program to see.
saw_tray_go() { [ "$(grep -c "the tray went away while the window was hidden" "$work/kelvora.log")" -ge "$1" ]; }
saw_tray_back() { grep -q "the tray is back after" "$work/kelvora.log"; }
not() { ! "$@"; }
# The program waits 3 s for a tray to come back, and looks every half
# second: what must not happen is checked over a while longer.
stays_hidden() { holds_for 4 is_gone "$win"; }
# The restarted tray shows the icon, and a click on it still toggles the
# window: it is the way back.
click_toggles() { # the tray's click command
  "$@"
  wait_for 5 is_shown "$win" || { echo "a click on the icon did not show the window"; return 1; }
  "$@"
  wait_for 5 is_gone "$win" || { echo "the next click did not hide it"; return 1; }
}
tray_click() { click_tray_icon "$pid"; }

case $mode in
sni)
  stop_sni_host
  check "the program sees the panel go" wait_for 5 saw_tray_go 1
  check "... and keeps the window hidden while it is away" holds_for 1 is_gone "$win"
  start_sni_host
  check "the item registers with the restarted panel" wait_for 10 sni_registrations 2
  check "a panel that restarts keeps the window hidden" stays_hidden
  check "... as one that is back" saw_tray_back
  check "... and its icon toggles the window" click_toggles sni activate

  sni_host_leaves
  check "a host that leaves while its watcher stays shows the window again" wait_for 10 is_shown "$win"
  check "... and says why" gave_up
  check "... and it stays shown" holds_for 1 is_shown "$win"
  shown_before=$(item_shown)
  sni_host_returns
  check "the host that comes back shows the icon" wait_for 10 eval '[ "$(item_shown)" -gt "$shown_before" ]'
  sni activate
  check "... which hides the window" wait_for 5 is_gone "$win"

  stop_sni_host
  check "a panel that ends shows the window again" wait_for 10 is_shown "$win"
  check "... and it stays shown" holds_for 1 is_shown "$win"
  ;;
xembed)
  stop_sni_host
  check "when the panel ends, the XEmbed tray takes the icon" wait_for 10 tray_icon_embedded "$pid"
  check "... and the window stays hidden" stays_hidden
  check "... the way back being the XEmbed icon" click_toggles tray_click
  check "nothing has shown the window for a lost tray" not gave_up

  kill "$tray_host"
  wait "$tray_host" 2>/dev/null || true
  check "the program sees the tray host go" wait_for 5 saw_tray_go 1
  check "... and keeps the window hidden while it is away" holds_for 1 is_gone "$win"
  start_tray_host
  check "a tray host that restarts gets the icon" wait_for 10 tray_icon_embedded "$pid"
  check "... and the window stays hidden" stays_hidden
  check "... as one that is back" saw_tray_back
  check "... the restarted tray's icon toggling it" click_toggles tray_click

  kill "$tray_host"
  wait "$tray_host" 2>/dev/null || true
  check "a tray host that ends shows the window again" wait_for 10 is_shown "$win"
  check "... and says why" gave_up
  check "... and it stays shown" holds_for 1 is_shown "$win"
  ;;
esac

kill -TERM "$pid"; wait_exit "$pid"
check "it ends with 0" equals "$EXIT_RC" 0
report "$work/kelvora.log"
