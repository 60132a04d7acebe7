# shellcheck shell=bash
# Sourced after common.sh by the tests that run the program beside a real
# desktop panel: Xfce's (xfce4-panel with its systray plugin alone on it,
# which hosts StatusNotifierItems and XEmbed icons alike and is its own
# StatusNotifierItem watcher, under xfwm4) and LXQt's (lxqt-panel with its
# status notifier plugin alone, under openbox). Each panel keeps its
# configuration in a folder of the test's own ($panel_config) and talks on
# the test's own session bus: call start_session_bus first, or for LXQt,
# whose icon is found through the accessibility bus,
# start_accessibility_bus.
#
#   start_xfwm4                  Xfce's window manager on $DISPLAY (made
#                                with start_x_session --no-wm)
#   start_panel xfce|lxqt        the panel; sets $panel, its process
#   kill_panel                   kills it, as a panel that crashes
#   panel_icon                   "x y": the centre of the icon the panel
#                                shows (the only one: the program's), as
#                                its accessible tree (LXQt) or its window
#                                tree (Xfce) tells
#   click_panel_icon [BUTTON=1]  a click on it
#   panel_menu_pick N            opens the icon's menu with a right click and
#                                picks its entry N (1, 2...)
#   panel_tooltip                the icon's tooltip as LXQt's panel shows it
#                                (Xfce's publishes none)

panel_config=
_panel_config() {
  [ -n "$panel_config" ] && return 0
  panel_config=$(mktemp -d)
  at_exit rm -rf "$panel_config"
  # Xfce's settings daemon, started on request as a desktop's bus does, in
  # the panel's folder.
  bus_service org.xfce.Xfconf /usr/bin/env "XDG_CONFIG_HOME=$panel_config" \
    /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
  mkdir -p "$panel_config/xfce4/xfconf/xfce-perchannel-xml" "$panel_config/lxqt"
  # One panel along the top, its systray alone on it: no first-start
  # dialog, nothing but the tray's icons to click.
  cat >"$panel_config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
  cat >"$panel_config/lxqt/panel.conf" <<'CONF'
[General]
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
desktop=0

[statusnotifier]
type=statusnotifier
alignment=Left
CONF
}

# The window manager that says it runs on the display is NAME.
wm_is() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ $check == *"window id # "* ]] || return 1
  [[ $(xprop -id "${check##* }" _NET_WM_NAME 2>/dev/null) == *"\"$1\""* ]]
}

start_xfwm4() {
  _panel_config
  NO_AT_BRIDGE=1 XDG_CONFIG_HOME=$panel_config xfwm4 --compositor=off --sm-client-disable >"$panel_config/xfwm4.log" 2>&1 &
  at_exit stop_process $!
  wait_for 15 wm_is Xfwm4 || { echo "xfwm4 did not start:" >&2; cat "$panel_config/xfwm4.log" >&2; return 1; }
}

# The panel is up: its tray hosts StatusNotifierItems (its watcher runs
# with a host registered), and Xfce's XEmbed icons too (it holds the tray
# selection); LXQt's accessible tree is there to find the icon in.
panel_ready() {
  bus_name_owned org.kde.StatusNotifierWatcher &&
    [[ $(dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
      string:IsStatusNotifierHostRegistered 2>/dev/null) == *true* ]] || return 1
  if [ "$panel_kind" = xfce ]; then tray_host_running; else _panel_ui find '' >/dev/null 2>&1; fi
}

start_panel() { # xfce|lxqt
  panel_kind=$1
  _panel_config
  case $panel_kind in
    # GTK's bridge to an accessibility bus that is not there would only
    # complain.
    xfce) NO_AT_BRIDGE=1 XDG_CONFIG_HOME=$panel_config xfce4-panel --sm-client-disable >>"$panel_config/panel.log" 2>&1 & ;;
    lxqt) XDG_CONFIG_HOME=$panel_config lxqt-panel >>"$panel_config/panel.log" 2>&1 & ;;
    *) echo "start_panel: no panel $1" >&2; return 2 ;;
  esac
  panel=$!
  at_exit stop_process "$panel"
  wait_for 20 panel_ready || { echo "the $panel_kind panel did not start:" >&2; cat "$panel_config/panel.log" >&2; return 1; }
}

# SIGKILL, as a panel that crashes: it says nothing to anybody. (Xfce's
# plugin process, which holds the watcher, goes with it.)
kill_panel() {
  kill -KILL "$panel" 2>/dev/null || true
  wait "$panel" 2>/dev/null || true
  wait_for 10 eval '! bus_name_owned org.kde.StatusNotifierWatcher'
}

_panel_ui() { /usr/bin/python3 "$test_lib/accessible.py" "$panel" "$@"; }

# LXQt's panel shows the item as a button of no name in its accessible
# tree. Xfce's runs its tray in a plugin process whose window it embeds,
# and the accessible tree reaches into it only now and then; but with one
# icon in the tray, the plugin's window is that icon (1 pixel wide while
# the tray is empty).
panel_icon() {
  if [ "$panel_kind" = lxqt ]; then
    _panel_ui centre '' 'push button'
    return
  fi
  local w info
  for w in $(xdotool search --class wrapper-2.0 2>/dev/null || true); do
    info=$(xwininfo -tree -id "$w" 2>/dev/null) || continue
    [[ $info != *"Parent window id: "*"(the root window)"* ]] || continue
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    [[ $info == *"Map State: IsViewable"* ]] || continue
    awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2}
      END {if (w < 8) exit 1; print x + int(w / 2), y + int(h / 2)}' <<<"$info" && return 0
  done
  return 1
}
panel_icon_shown() { panel_icon >/dev/null 2>&1; }
click_panel_icon() { # [BUTTON=1]
  local at
  at=$(wait_for 10 panel_icon) || { echo "the panel shows no icon" >&2; return 1; }
  click_at "${at% *}" "${at#* }" "${1:-1}"
}

# The panel, or the process it runs its tray plugin in (xfce4-panel runs
# it in a wrapper of its own), has a menu open.
panel_menu_open() {
  local p
  for p in "$panel" $(pgrep -P "$panel" || true); do
    menu_open "$p" && return 0
  done
  return 1
}
# The menus the panels draw for an item are not all in their accessible
# trees (Xfce's plugin wrapper publishes none): the entry is picked with
# the keyboard, as the menu opened by a right click takes it.
panel_menu_pick() { # N: 1 for the menu's first entry
  local i keys=()
  click_panel_icon 3 || return 1
  wait_for 10 panel_menu_open || { echo "the icon's menu did not open" >&2; return 1; }
  for ((i = 0; i < $1; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}

# LXQt's panel gives the icon's button the item's tooltip for its
# accessible description.
panel_tooltip() { _panel_ui description '' 'push button'; }

# An XEmbed icon of process PID is on the screen: a small mapped window of
# its own, which only a tray embeds. A panel that hosts both kinds of icon
# must show the program's once.
xembed_icon_shown() { # pid
  local w info
  for w in $(xwininfo -root -tree 2>/dev/null | awk '/"Kelvora"/ {print $1}'); do
    [[ $(xprop -id "$w" _NET_WM_PID 2>/dev/null) =~ [^0-9]$1$ ]] || continue
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    [[ $info == *"Map State: IsViewable"* ]] || continue
    awk '/Width:/ {w = $2} /Height:/ {h = $2} END {exit !(w <= 64 && h <= 64)}' <<<"$info" && return 0
  done
  return 1
}
