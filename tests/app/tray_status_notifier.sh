#!/usr/bin/env bash
# The program beside a StatusNotifierItem panel (the tray of KDE Plasma and
# of GNOME's AppIndicator extension) on a session bus of the test's own, in
# an X session without an XEmbed tray:
#   late-host  the panel starts 3 s after the program, as at a login: the
#              item is registered then, and with hidden start on the window
#              goes to the tray; Activate and the menu's two items work,
#              clicked as both menu client libraries click them
#   restart    the panel is there first, then restarts: the item is
#              registered again and still toggles the window
#   no-host    no panel within the tray wait: a hidden start leaves the
#              window shown; a panel that comes after the wait gets the item
#              and the window stays shown
#   tray_status_notifier.sh <kelvora executable> late-host|restart|no-host
set -euo pipefail
binary=$1
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
start_session_bus
prepare_kelvora "$binary"
export QT_LOGGING_RULES="kelvora.tray.debug=true"
if [ "$mode" != restart ]; then printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"; fi
# Without a panel the whole wait is part of the test: a short one.
if [ "$mode" = no-host ]; then export KELVORA_TRAY_WAIT_MS=2000; fi
menu_is() { equals "$(sni menu)" $'Показать/скрыть окно\nВыход'; }
# A click on the item toggles the window, whichever way it stands.
activate_toggles() { # window
  sni activate
  wait_for 5 is_gone "$1" || { echo "Activate did not hide the window"; return 1; }
  sni activate
  wait_for 5 is_shown "$1" || { echo "the next Activate did not show it"; return 1; }
}

if [ "$mode" = restart ]; then start_sni_host; fi
start_kelvora
started_ms=$(_now_ms)
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }

case $mode in
late-host)
  check "without a panel yet the window is shown" wait_for 10 is_shown "$win"
  left_ms=$((started_ms + 3000 - $(_now_ms)))
  ((left_ms > 0)) || left_ms=0
  check "... and stays shown until the panel comes" \
    holds_for "$(awk -v m="$left_ms" 'BEGIN { printf "%.3f", m / 1000 }')" is_shown "$win"
  start_sni_host
  check "the item registers with the late panel" wait_for 10 sni_item_registered
  check "the window goes to the tray" wait_for 10 is_gone "$win"
  check "... and stays there" holds_for 1 is_gone "$win"
  check "the menu has its two items" menu_is
  check "the tooltip is the program's" equals "$(sni tooltip | head -n 1)" Kelvora
  sni activate
  check "Activate shows the window" wait_for 5 is_shown "$win"
  check "... and stays shown" holds_for 1 is_shown "$win"
  sni click "Показать/скрыть окно"
  check "the menu's Показать/скрыть окно hides it" wait_for 5 is_gone "$win"
  sni click-event "Показать/скрыть окно"
  check "... and, clicked as libdbusmenu-qt sends it, shows it again" wait_for 5 is_shown "$win"
  sni click "Выход"
  wait_exit "$pid"
  check "the menu's Выход ends the program with 0" equals "$EXIT_RC" 0
  ;;
restart)
  check "the item registers with the panel" wait_for 10 sni_item_registered
  check "the window is shown" wait_for 10 is_shown "$win"
  check "Activate toggles the window" activate_toggles "$win"
  stop_sni_host
  start_sni_host
  check "the item registers again with the restarted panel" wait_for 10 sni_item_registered
  check "... and still toggles the window" activate_toggles "$win"
  check "... its menu still has its two items" menu_is
  ;;
no-host)
  check "without a panel the window is shown" wait_for 10 is_shown "$win"
  check "the wait for a tray runs out" wait_for 10 grep -q "no system tray after" "$work/kelvora.log"
  check "... and the window stays shown" holds_for 1 is_shown "$win"
  start_sni_host
  check "a panel that comes after the wait gets the item" wait_for 10 sni_item_registered
  check "... and leaves the window shown" holds_for 1.5 is_shown "$win"
  sni activate
  check "... which Activate hides" wait_for 5 is_gone "$win"
  ;;
esac

if process_running "$pid"; then
  kill -TERM "$pid"; wait_exit "$pid"
  check "it ends with 0" equals "$EXIT_RC" 0
fi
report "$work/kelvora.log"
