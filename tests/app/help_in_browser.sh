#!/usr/bin/env bash
# F1 in the real program on a real X display: with a launcher on the PATH
# the help pages beside the executable go to it as a file URL; with none,
# or one that finds no browser behind it,
# a warning box comes up instead. The box and the About dialog carry the
# program's icon, as the main window does, not Qt's.
#   help_in_browser.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
start_accessibility_bus
prepare_kelvora "$binary"
cp -r "$(dirname "$binary")/help" "$work/help"
# Nothing of the caller's desktop may stand in for the launcher.
unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION
mkdir -p "$work/none" "$work/launcher" "$work/nobrowser"
cat >"$work/launcher/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
SCRIPT
chmod 755 "$work/launcher/xdg-open"
# A launcher with no browser behind it: it says so only by its status.
printf '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' >"$work/nobrowser/xdg-open"
chmod 755 "$work/nobrowser/xdg-open"

opened() { [ -s "$work/opened" ]; }
no_box() { window_closed "Внимание!"; }
icon_of() { xprop -id "$1" -notype _NET_WM_ICON | md5sum; }
has_icon() { xprop -id "$1" -notype _NET_WM_ICON | grep "^_NET_WM_ICON = " >/dev/null; }

# press_f1: in the main window of the running program ($pid); sets $win.
press_f1() {
  win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; exit 1; }
  activate_window "$win"
  xdotool key F1
}

start_kelvora env PATH="$work/launcher"
press_f1
check "F1 hands the help pages to the launcher" wait_for 10 opened
check "... as the file URL of help/index.html beside the executable" \
  equals "$(cat "$work/opened" 2>/dev/null)" "file://$work/help/index.html"
check "... and no box comes up" holds_for 1 no_box

# Qt may set the property a moment after the window is there.
check "the main window has an icon" wait_for 5 has_icon "$win"
activate_window "$win"
ui_click "Справка" "menu item"
check "the Справка menu opens" wait_for 5 menu_open "$pid"
ui wait "О программе" "menu item" >/dev/null && ui_click "О программе" "menu item"
about=$(wait_window "О программе") || about=""
check "the About dialog opens" test -n "$about"
if [ -n "$about" ]; then
  check "... and bears the program's icon" equals "$(icon_of "$about")" "$(icon_of "$win")"
  xdotool key Escape
  check "... and closes" wait_for 5 window_closed "О программе"
fi
kill -TERM "$pid"
wait_exit "$pid"

for kind in none nobrowser; do
  start_kelvora env PATH="$work/$kind"
  press_f1
  box=$(wait_window "Внимание!") || box=""
  check "launcher $kind: F1 brings up a warning box" test -n "$box"
  if [ -n "$box" ]; then
    check "... that bears the program's icon" equals "$(icon_of "$box")" "$(icon_of "$win")"
    check "... and names the page to open by hand" ui wait "*$work/help/index.html" "label"
    activate_window "$box"
    xdotool key Return
    check "... and closes with its button" wait_for 5 no_box
  fi
  check "the program goes on running" process_running "$pid"
  kill -TERM "$pid"
  wait_exit "$pid"
  check "it ends with 0" equals "$EXIT_RC" 0
done
report "$work/kelvora.log"
