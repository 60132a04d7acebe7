#!/usr/bin/env bash
# The hotkey in a Wayland session (weston, headless), where no X11 grab can
# work, through a desktop portal faked on a session bus of the test's own,
# beside a StatusNotifierItem panel:
#   - a portal that binds: the program names its desktop file, makes a
#     session and binds Alt+H as "Показать/скрыть окно", in that order; a
#     press toggles the window as a tray click does; the session is closed
#     at the end of the run
#   - a portal that refuses, one that says "done" and binds nothing (an
#     empty list, as xdg-desktop-portal 1.16 without its registry answers
#     through the KDE backend), and none at all: one log line each, no word
#     of a bound key, and the tray still toggles the window
#   portal_hotkey.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_wayland_session
start_session_bus
start_sni_host
prepare_kelvora "$binary"
portal_log=$work/portal.log

start_portal() { # accept|refuse|bind-none
  : >"$portal_log"
  /usr/bin/python3 "$test_lib/fake_portal.py" "$portal_log" "$1" &
  portal=$!
  at_exit stop_process "$portal"
  wait_for 10 bus_name_owned org.freedesktop.portal.Desktop || { echo "the portal did not start" >&2; return 1; }
}
portal_calls_are() { equals "$(cat "$portal_log")" "$1"; }
gave_up_lines() { grep -c "no global hotkey through the desktop's portal" "$work/kelvora.log" || true; }
run_kelvora() {
  : >"$work/kelvora.log"
  start_kelvora
  wait_for 20 window_on_screen || { echo "FAIL: no window on the screen"; cat "$work/kelvora.log"; exit 1; }
  wait_for 10 sni_item_registered || { echo "FAIL: no tray item"; exit 1; }
}
end_kelvora() {
  kill -TERM "$pid"; wait_exit "$pid"
  check "the run ends with 0" equals "$EXIT_RC" 0
}
tray_still_toggles() {
  sni activate
  wait_for 10 screen_dark || { echo "Activate did not hide the window"; return 1; }
  sni activate
  wait_for 10 window_on_screen || { echo "Activate did not show it again"; return 1; }
}

begin_part "a portal that binds"
start_portal accept
run_kelvora
bound=$'Register Kelvora\nCreateSession\nBindShortcuts show-hide-window|ALT+h|Показать/скрыть окно'
check "registry, session and binding, in that order" wait_for 10 portal_calls_are "$bound"
check "the program tells the key the desktop bound" wait_for 5 grep -q 'bound the hotkey "Показать/скрыть окно" to Alt+H' "$work/kelvora.log"
kill -USR1 "$portal"
check "a press hides the window" wait_for 10 screen_dark
kill -USR1 "$portal"
check "the next one shows it again" wait_for 10 window_on_screen
end_kelvora
check "... and closes the portal session" wait_for 5 portal_calls_are "$bound"$'\nActivated show-hide-window\nActivated show-hide-window\nClose'
stop_process "$portal"

begin_part "a portal that refuses"
start_portal refuse
run_kelvora
check "the binding is asked for" wait_for 10 grep -q '^BindShortcuts ' "$portal_log"
check "the refusal is one log line" wait_for 10 test "$(gave_up_lines)" = 1
check "the tray still toggles the window" tray_still_toggles
end_kelvora
stop_process "$portal"

begin_part "a portal that binds nothing"
start_portal bind-none
run_kelvora
check "the binding is asked for" wait_for 10 grep -q '^BindShortcuts ' "$portal_log"
check "the empty binding is one log line" wait_for 10 test "$(gave_up_lines)" = 1
check "... that says why" grep -q "no global hotkey through the desktop's portal (the portal answered without the shortcut)" "$work/kelvora.log"
check "no key is said to be bound" bash -c '! grep -q "bound the hotkey" "$1"' _ "$work/kelvora.log"
check "the tray still toggles the window" tray_still_toggles
end_kelvora
stop_process "$portal"

begin_part "no portal"
run_kelvora
check "the missing portal is one log line" wait_for 10 test "$(gave_up_lines)" = 1
check "the tray still toggles the window" tray_still_toggles
end_kelvora
report "$work/kelvora.log"
