#!/usr/bin/env bash
# The hotkey through the real desktop portal of KDE as Debian 12 ships it:
# xdg-desktop-portal 1.16 with its KDE backend and kglobalaccel, started by
# a session bus of the test's own as a desktop's bus would start them, in a
# Wayland session (weston, headless) beside a StatusNotifierItem panel.
# Portal 1.16 has no registry: the backend gets an empty program name, says
# "done" to BindShortcuts and binds nothing (an empty list). The program
# tells so in one log line, never that Alt+H was bound, and the tray still
# toggles the window. Some 10 s.
#   portal_hotkey_kde.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
portal=/usr/libexec/xdg-desktop-portal
portal_kde=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
for tool in "$portal" "$portal_kde" /usr/libexec/xdg-permission-store /usr/bin/kglobalaccel5; do
  [ -x "$tool" ] || { echo "SKIP: $tool is not installed"; exit 77; }
done
make_work_dir
start_wayland_session
start_session_bus
start_sni_host

# The desktop's services keep their settings (kglobalaccel its shortcuts)
# and runtime files in the test's folders, and the backend's xdg-open (it
# offers the shortcut settings) only says what it would open.
services=$work/services
mkdir -p "$services/home" "$services/config" "$services/bin"
mkdir -m 700 "$services/run"
printf '#!/bin/sh\necho "$@" >>%q\n' "$services/opened" >"$services/bin/xdg-open"
chmod +x "$services/bin/xdg-open"
desktop_env="/usr/bin/env HOME=$services/home XDG_CONFIG_HOME=$services/config XDG_RUNTIME_DIR=$services/run XDG_CURRENT_DESKTOP=KDE"
bus_service org.freedesktop.portal.Desktop "$desktop_env" "$portal" --verbose
bus_service org.freedesktop.impl.portal.PermissionStore "$desktop_env" /usr/libexec/xdg-permission-store
# The backend offers GlobalShortcuts only on Wayland.
bus_service org.freedesktop.impl.portal.desktop.kde "$desktop_env" PATH="$services/bin:$PATH" \
  QT_QPA_PLATFORM=wayland "QT_LOGGING_RULES=xdp-kde-*.debug=true" "$portal_kde"
bus_service org.kde.kglobalaccel "$desktop_env" QT_QPA_PLATFORM=offscreen /usr/bin/kglobalaccel5

# The bus starts them, but kglobalaccel outlives it: each one is ended
# before the bus, by the process its bus name belongs to.
end_desktop_services() {
  local name owner
  for name in org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.kde org.kde.kglobalaccel \
    org.freedesktop.impl.portal.PermissionStore; do
    owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '{print $2}') || continue
    [ -n "$owner" ] || continue
    kill "$owner" 2>/dev/null || continue
    wait_for 5 process_gone "$owner" || kill -9 "$owner" 2>/dev/null || true
  done
}
at_exit end_desktop_services

prepare_kelvora "$binary"
gave_up_lines() { grep -c "no global hotkey through the desktop's portal" "$work/kelvora.log" || true; }
start_kelvora
check "the window is mapped" wait_for 20 window_on_screen
check "the item registers with the panel" wait_for 10 sni_item_registered
check "KDE's backend is asked to bind the shortcut" \
  wait_for 20 grep -q 'BindShortcuts called' "$session_bus_dir/dbus.log"
check "the empty binding is one log line" wait_for 10 test "$(gave_up_lines)" = 1
check "... that says why" grep -q "no global hotkey through the desktop's portal (the portal answered without the shortcut)" "$work/kelvora.log"
check "no key is said to be bound" bash -c '! grep -q "bound the hotkey" "$1"' _ "$work/kelvora.log"
sni activate
check "the tray's Activate still hides the window" wait_for 10 screen_dark
sni activate
check "... and shows it again" wait_for 10 window_on_screen
check "the log still has the one line" test "$(gave_up_lines)" = 1
kill -TERM "$pid"; wait_exit "$pid"
check "the run ends with 0" equals "$EXIT_RC" 0
if [ "$failures" -ne 0 ]; then
  echo "--- the session bus and its services ---"
  cat "$session_bus_dir/dbus.log"
fi
report "$work/kelvora.log"
