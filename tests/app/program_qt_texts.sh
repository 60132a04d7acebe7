#!/usr/bin/env bash
# Qt's own texts in the real program follow the user's locale: under
# LANG=ru_RU.UTF-8 it loads Qt's Russian translation, and the address edit's
# context menu, with texts such as "Отменить действие" for "Undo", comes up
# wider than under C.UTF-8. The Russian locale need not be generated: Qt
# reads the name from the environment.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
start_accessibility_bus
prepare_kelvora "$binary"

# The width of the menu process $1 has open.
open_menu_width() {
  local w info
  for w in $(xdotool search --all --onlyvisible --pid "$1" --name '' 2>/dev/null || true); do
    info=$(xwininfo -tree -stats -id "$w" 2>/dev/null) || continue
    [[ $info == *"Parent window id: "*"(the root window)"* && $info == *"Override Redirect State: yes"* ]] || continue
    [[ $(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null) == *TOOLTIP* ]] && continue
    awk '/Width:/ {print $2}' <<<"$info"
    return 0
  done
  return 1
}
maps_translation() { grep -q '/qtbase_ru\.qm$' "/proc/$1/maps"; }

# edit_menu LANG: runs the program under that locale alone, opens the
# address edit's context menu and sets MENU_WIDTH and LOADED (yes/no).
edit_menu() {
  local win
  start_kelvora env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$1"
  win=$(wait_main_window "$pid") || { echo "FAIL: no window under $1"; cat "$work/kelvora.log"; exit 1; }
  activate_window "$win"
  LOADED=no
  maps_translation "$pid" && LOADED=yes
  # The address page, its edit, and the menu key opens the edit's own
  # context menu.
  ui_click "Информация об адресе" "table cell"
  ui wait "Адрес" text >/dev/null && ui_click "Адрес" text
  xdotool key Menu
  MENU_WIDTH=$(wait_for 5 open_menu_width "$pid") || MENU_WIDTH=0
  if [ -n "${SHOT_DIR:-}" ]; then import -window root "$SHOT_DIR/edit-menu-$1.png"; fi
  xdotool key Escape
  kill -TERM "$pid"
  wait_exit "$pid"
  check "the run under $1 ends with 0" equals "$EXIT_RC" 0
}

edit_menu ru_RU.UTF-8
ru_loaded=$LOADED ru_width=$MENU_WIDTH
edit_menu C.UTF-8
c_loaded=$LOADED c_width=$MENU_WIDTH
check "Qt's Russian translation is loaded under ru_RU.UTF-8" equals "$ru_loaded" yes
check "... and not under C.UTF-8" equals "$c_loaded" no
check "the edit's context menu opens under both" test "$ru_width" -gt 0 -a "$c_width" -gt 0
check "... wider with the Russian texts ($ru_width against $c_width pixels)" test "$ru_width" -gt "$c_width"
report "$work/kelvora.log"
