#!/usr/bin/env bash
# The program under sway 1.7 (headless) with waybar's tray, the real
# StatusNotifierItem host and watcher of wlroots desktops, clicked as a user
# clicks it (a pointer that sway moves and presses):
#   first  waybar is there first. The item registers with it, and its left
#          click hides the window and shows it again; a window in sway's
#          scratchpad (its minimise: shown for Qt, out of sight) comes back
#          for a second start, and for the first tray click; the menu's two
#          items, through waybar's own menu (libdbusmenu-gtk, which clicks
#          with EventGroup): "Показать/скрыть окно" toggles the window,
#          "Выход" ends the run with the database saved
#   late   hidden start with waybar 3 s late: the window goes to the tray
#          when it comes, and waybar killed while the window is hidden
#          brings it back
# Some 10-20 s each.
#   tray_waybar_sway.sh <kelvora executable> first|late
set -euo pipefail
binary=$1 mode=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
. "$here/../lib/sway_session.sh"
need_tools sway swaymsg waybar grim setpriv useradd
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to make the session's user"
  exit 77
fi
make_work_dir
start_sway_session
prepare_kelvora "$binary"
export QT_LOGGING_RULES="kelvora.tray.debug=true"
read -r icon_x icon_y < <(waybar_icon_centre)

shown() { sway_window_visible Kelvora; }
gone() { sway_window_gone Kelvora; }
unseen_in_scratchpad() { sway_window_in_scratchpad Kelvora && sway_window_unseen Kelvora; }
to_scratchpad() {
  sway_msg '[app_id=Kelvora] move scratchpad' >/dev/null
  wait_for 10 unseen_in_scratchpad
}
item_registered() { [[ $(waybar_items) == *StatusNotifierItem-*-1/StatusNotifierItem* ]]; }
# choose_in_menu N: a right click on the icon opens waybar's menu of the
# item, and a click on its Nth entry (of the two).
choose_in_menu() {
  local rows top bottom
  sway_click "$icon_x" "$icon_y" 3
  sway_msg seat - cursor set "$icon_x" "$((icon_y + 300))" >/dev/null
  menu_opened() { sway_shot "$work/menu.ppm" && waybar_menu_rows "$work/menu.ppm" "$icon_x" "$icon_y"; }
  rows=$(wait_for 10 menu_opened) || { echo "waybar's menu did not open"; return 1; }
  read -r top bottom <<<"$rows"
  sway_click "$((icon_x + 40))" "$((top + (bottom - top) * (2 * $1 - 1) / 4))"
}

# click_then CONDITION: a left click on the icon, and the window's state
# that follows; menu_then N CONDITION: the same through the menu's Nth
# entry.
click_then() { sway_click "$icon_x" "$icon_y" && wait_for 10 "$1"; }
menu_then() { choose_in_menu "$1" && wait_for 10 "$2"; }

case $mode in
first)
  start_waybar
  start_kelvora
  check "the window is shown" wait_for 20 shown
  check "the item registers with waybar" wait_for 10 item_registered
  check "a left click on the icon hides the window" click_then gone
  check "... and the next one shows it" click_then shown

  check "the window goes to the scratchpad" to_scratchpad
  $(graphics_kept_loaded "$work/kelvora") "$work/kelvora" >>"$work/kelvora.log" 2>&1 &
  second=$!
  wait_exit "$second"
  check "a second start ends with 0" equals "$EXIT_RC" 0
  check "... and brings the window out of the scratchpad" wait_for 10 shown
  check "the window goes to the scratchpad again" to_scratchpad
  check "the first tray click brings it back" click_then shown
  check "... and the next one hides it" click_then gone
  check "... and the next one shows it" click_then shown

  check "the menu's \"Показать/скрыть окно\" hides the window" menu_then 1 gone
  check "... and shows it again" menu_then 1 shown
  db=$work/kelvora.db
  rm -f "$db"
  check "the menu's \"Выход\" is chosen" choose_in_menu 2
  wait_exit "$pid" 15
  check "... which ends the run with 0" equals "$EXIT_RC" 0
  check "... with the database saved" test -s "$db"
  ;;
late)
  printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"
  start_kelvora
  started_ms=$(_now_ms)
  check "the window is shown" wait_for 20 shown
  left_ms=$((started_ms + 3000 - $(_now_ms)))
  ((left_ms > 0)) || left_ms=0
  check "without waybar yet the window stays shown" \
    holds_for "$(awk -v m="$left_ms" 'BEGIN { printf "%.3f", m / 1000 }')" shown
  start_waybar
  check "the item registers with the late waybar" wait_for 10 item_registered
  check "the window goes to the tray" wait_for 10 gone
  check "... and stays there" holds_for 1 gone
  stop_process "$waybar"
  check "waybar killed while the window is hidden brings it back" wait_for 15 shown
  check "... and it stays shown" holds_for 1 shown
  kill -TERM "$pid"; wait_exit "$pid"
  check "the run ends with 0" equals "$EXIT_RC" 0
  ;;
*)
  echo "tray_waybar_sway.sh: first or late, not $mode" >&2
  exit 2
  ;;
esac
report "$work/kelvora.log"
