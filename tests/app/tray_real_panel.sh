#!/usr/bin/env bash
# The program beside a real desktop panel, each on an X display and a
# session bus of the test's own (tests/lib/panels.sh):
#   xfce  xfce4-panel's systray under xfwm4
#   lxqt  lxqt-panel's status notifier under openbox
# Clicks are real ones, where the panel's accessible tree says its icon and
# menu entries are; the panel's menu client sends them as it does for
# users (EventGroup from Xfce's libdbusmenu-glib, Event from LXQt's
# libdbusmenu-qt).
#   first  the panel is there first: the icon registers, a left click
#          toggles the window, minimising hides it to the tray and a click
#          brings it back restored, the menu's two items work, the tooltip
#          shows the day's figures (in LXQt, which shows only its title),
#          and "Выход" saves the day's totals (the program in a network
#          namespace facing a veth peer)
#   late   hidden start with the panel 3 s late: the window goes to the
#          tray when the panel comes; the panel killed while the window is
#          hidden brings it back
#   tray_real_panel.sh <kelvora executable> xfce|lxqt first|late
set -euo pipefail
binary=$1
kind=$2
order=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
. "$here/../lib/panels.sh"
case $kind in
  xfce) need_tools xfce4-panel xfwm4 ;;
  lxqt) need_tools lxqt-panel ;;
esac
make_work_dir
if [ "$order" = first ]; then
  need_root
  quiet_pair kvp 10.205.0
  # The link is the way out, as a desktop's is: the tooltip's today totals
  # are the uplinks'.
  ip -n "$nsa" route add default via 10.205.0.2
fi
# LXQt's icon is found through the accessibility bus, Xfce's by the window
# tree.
if [ "$kind" = xfce ]; then
  start_x_session --no-wm
  start_session_bus
  start_xfwm4
else
  start_x_session
  start_accessibility_bus
fi
prepare_kelvora "$binary"
export LC_ALL=C.UTF-8 QT_LOGGING_RULES="kelvora.tray.debug=true"
# The program's widgets stay off the accessibility bus: only the panel's
# are searched, and the program's start is not slowed by the bridge.
program_env=(env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON)
menu_clicks() { grep -c "^kelvora\.tray: menu event clicked on entry $1 ($2)" "$work/kelvora.log" || true; }
# The panel's menu client sends a click as its library does.
case $kind in
  xfce) menu_call=EventGroup ;;
  lxqt) menu_call=Event ;;
esac
# A poll after the traffic found the link still: the tooltip's speed is
# back to 0 with the traffic in the day's totals.
counted_traffic() {
  local last
  last=$(sed -n 's/^kelvora\.tray: tooltip: //p' "$work/kelvora.log" | tail -n 1)
  [[ $last == *"Текущая скорость: 0 b/s"* && $last != *"Получено за сегодня: 0 b "* ]]
}
# LXQt's panel shows the item's tooltip title alone: the figures must be in it.
tooltip_has_figures() {
  local tip last
  tip=$(panel_tooltip) || return 1
  last=$(sed -n 's/^kelvora\.tray: tooltip: //p' "$work/kelvora.log" | tail -n 1)
  [ "${tip//$'\n'/ | }" = "$last" ]
}
tooltip_figures_shown() {
  wait_for 10 tooltip_has_figures && return 0
  echo "the panel shows '$(panel_tooltip)'"
  return 1
}
# Xfce's tray hosts XEmbed icons too: the program's icon is there once.
one_icon() {
  if [ "$kind" = xfce ]; then
    check "... once: no XEmbed icon beside it" holds_for 1 eval '! xembed_icon_shown "$pid"'
  fi
}
gave_up() { grep -q "did not come back" "$work/kelvora.log"; }

case $order in
first)
  start_panel "$kind"
  start_kelvora ip netns exec "$nsa" "${program_env[@]}"
  wait_shown_main_window "$pid"
  check "the icon registers with the panel" wait_for 15 panel_icon_shown
  check "... which takes it as a StatusNotifierItem" wait_for 5 grep -q "StatusNotifierItem shown" "$work/kelvora.log"
  check "... its menu on the bus whole, without a word from Qt" eval '! grep "Skipped method" "$work/kelvora.log"'
  one_icon
  click_panel_icon
  check "a left click on the icon hides the window" wait_for 10 is_gone "$win"
  click_panel_icon
  check "the next one shows it again" wait_for 10 is_shown "$win"

  xdotool windowminimize "$win"
  check "minimising hides the window to the tray" wait_for 10 is_gone "$win"
  check "... and it stays there" holds_for 1.5 is_gone "$win"
  click_panel_icon
  check "a click on the icon brings it back" wait_for 10 is_shown "$win"
  check "... restored, not minimised" wait_for 5 is_normal "$win"

  before=$(menu_clicks 1 "$menu_call")
  check "a right click opens the icon's menu" panel_menu_pick 1
  check "its Показать/скрыть окно hides the window" wait_for 10 is_gone "$win"
  check "... clicked by the panel's $menu_call" test "$(menu_clicks 1 "$menu_call")" -gt "$before"
  check "the menu opens again" panel_menu_pick 1
  check "... and Показать/скрыть окно shows it again" wait_for 10 is_shown "$win"

  # Traffic for the day's totals: echo requests from the peer.
  ip netns exec "$nsb" ping -q -c 50 -i 0.01 -s 1000 -W 1 10.205.0.1 >/dev/null
  check "the program has counted it" wait_for 15 counted_traffic
  if [ "$kind" = lxqt ]; then
    check "the panel's tooltip shows the day's figures" tooltip_figures_shown
  fi
  check "the menu opens once more" panel_menu_pick 2
  wait_exit "$pid"
  check "the menu's Выход ends the program with 0" equals "$EXIT_RC" 0
  check "... clicked by the panel's $menu_call" test "$(menu_clicks 2 "$menu_call")" -ge 1
  check "... and saves the day's totals" \
    equals "$(python3 "$kelvora_db" totals "$work/kelvora.db" 10.205.0.1 2>&1)" "$(link_bytes "$nsa" va)"
  ;;
late)
  printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"
  start_kelvora "${program_env[@]}"
  started_ms=$(_now_ms)
  wait_shown_main_window "$pid"
  left_ms=$((started_ms + 3000 - $(_now_ms)))
  ((left_ms > 0)) || left_ms=0
  check "without a panel yet the window stays shown" \
    holds_for "$(awk -v m="$left_ms" 'BEGIN { printf "%.3f", m / 1000 }')" is_shown "$win"
  start_panel "$kind"
  check "the icon registers with the late panel" wait_for 15 panel_icon_shown
  one_icon
  check "the window goes to the tray" wait_for 10 is_gone "$win"
  check "... and stays there" holds_for 1 is_gone "$win"
  kill_panel
  check "the panel killed while the window is hidden brings it back" wait_for 15 is_shown "$win"
  check "... for a tray that did not come back" gave_up
  check "... and it stays shown" holds_for 1 is_shown "$win"
  kill -TERM "$pid"; wait_exit "$pid"
  check "it ends with 0" equals "$EXIT_RC" 0
  ;;
esac
report "$work/kelvora.log"
