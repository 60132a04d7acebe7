#!/usr/bin/env bash
# The program in a real window: it appears as "Kelvora", and SIGTERM, the
# "Выход" command and closing the window each end it with exit code 0.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
start_accessibility_bus
prepare_kelvora "$binary"

start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no window titled Kelvora"; exit 1; }
check "the window titled Kelvora appears" wait_for 10 is_viewable "$win"
kill -TERM "$pid"
wait_exit "$pid"
check "SIGTERM ends it with 0" equals "$EXIT_RC" 0

start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no window on second start"; exit 1; }
activate_window "$win"
ui_click "Файл" "menu item"
check "the Файл menu opens" wait_for 5 menu_open "$pid"
if [ -n "${SHOT_DIR:-}" ]; then import -window root "$SHOT_DIR/menu.png"; fi
ui wait "Выход" "menu item" >/dev/null && ui_click "Выход" "menu item"
wait_exit "$pid"
check "Выход ends it with 0" equals "$EXIT_RC" 0

start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no window on third start"; exit 1; }
activate_window "$win" || true
# Alt+F4 is the window manager's, for the window that holds the keyboard's
# focus. The manager's active window is not enough: while the focus is not
# yet the window's, xdotool sends keys for it to the window itself, which
# ignores them, the manager never sees them, and the run waits for an end
# that never comes.
focus_held() { is_active "$1" && [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; }
check "the window holds the keyboard's focus" wait_for 10 focus_held "$win"
# The window may be gone before the keys' release reaches it.
xdotool key alt+F4 2>/dev/null || true
# Told apart from an end that hangs after the window has gone.
window_destroyed() { ! xwininfo -id "$1" >/dev/null 2>&1; }
check "Alt+F4 closes the window" wait_for 20 window_destroyed "$win"
wait_exit "$pid"
check "closing the window ends it with 0" equals "$EXIT_RC" 0

report "$work/kelvora.log"
