#!/usr/bin/env bash
# The program in a Wayland session (weston, headless) beside a
# StatusNotifierItem panel: its window is mapped, its single-instance socket
# is keyed by the Wayland display, the tray's Activate hides it, a second
# start maps it again and hands on its activation token, and SIGTERM ends
# the run with the database saved; without a panel the start prints no
# warning of Qt's. Then the window tests that minimise as
# the title bar's button does, without a tray and beside the panel.
# Some 40-70 s: weston's screenshots are the only way to see what the
# compositor shows, and each takes a moment under load.
#   wayland_session.sh <kelvora executable> <test_wayland_window executable>
set -euo pipefail
binary=$1 window_tests=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_wayland_session
start_session_bus
start_sni_host
prepare_kelvora "$binary"
export QT_LOGGING_RULES="kelvora.tray.debug=true"
socket_key=$XDG_RUNTIME_DIR/kelvora-$(id -u)-${WAYLAND_DISPLAY//\//_}

start_kelvora
check "the window is mapped" wait_for 20 window_on_screen
check "the single-instance socket is keyed by the Wayland display" wait_for 5 test -S "$socket_key"
check "the item registers with the panel" wait_for 10 sni_item_registered
sni activate
check "the tray's Activate unmaps the window" wait_for 10 screen_dark

XDG_ACTIVATION_TOKEN=token-of-the-second-start $(graphics_kept_loaded "$work/kelvora") "$work/kelvora" >>"$work/kelvora.log" 2>&1 &
second=$!
wait_exit "$second"
check "a second start ends with 0" equals "$EXIT_RC" 0
check "... and maps the window again" wait_for 10 window_on_screen
check "... handing on its activation token" \
  grep -q "shown for another start with an activation token" "$work/kelvora.log"
check "the first run goes on" process_running "$pid"

db=$work/kelvora.db
rm -f "$db"
kill -TERM "$pid"; wait_exit "$pid"
check "SIGTERM ends the run with 0" equals "$EXIT_RC" 0
check "... with the database saved" test -s "$db"

# No panel: the icon waits for one, and the start says nothing of a tray
# Wayland cannot have (Qt's XEmbed icon warns that it finds no tray window).
stop_sni_host
: >"$work/kelvora.log"
start_kelvora
check "without a panel the window is mapped" wait_for 20 window_on_screen
check "... the start is over" wait_for 10 grep -q "no global hotkey through the desktop's portal" "$work/kelvora.log"
check "... and Qt warns of nothing" equals "$(grep -v -e '^Kelvora: ' -e '^kelvora\.' "$work/kelvora.log" || true)" ""
kill -TERM "$pid"; wait_exit "$pid"

# The window tests own the screen from here on.
check "minimised windows come back without a tray" \
  env -u DBUS_SESSION_BUS_ADDRESS $(graphics_kept_loaded "$window_tests") "$window_tests"
check "... and beside a StatusNotifierItem panel" $(graphics_kept_loaded "$window_tests") "$window_tests"
report "$work/kelvora.log"
