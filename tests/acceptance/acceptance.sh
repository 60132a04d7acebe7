#!/usr/bin/env bash
# The whole program as a user meets it: a real X session with a window
# manager and a tray host, the program in a network namespace behind a
# router, real traffic, and every page gone through as a user does it, each
# control found by its accessible name on the accessibility bus (as a screen
# reader finds it) and clicked where that bus says it is. Afterwards the
# database and the settings on disk are checked against iproute2's counters
# and the settings chosen. A screenshot of each step goes to the output
# folder.
#   acceptance.sh <kelvora executable> <output folder>
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -euo pipefail
exe=$(readlink -f "$1")
out=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
mkdir -p "$out"; out=$(readlink -f "$out"); rm -f "$out"/*.png
make_work_dir

# --- the topology: host -- router -- target ---------------------------------
host="kva-host-$$" router="kva-r1-$$" target="kva-tgt-$$"
netns_add "$host" "$router" "$target"
netns_without_ipv6 "$host" "$router" "$target"
veth "$host" h0 10.71.1.2/24 "$router" r0 10.71.1.1/24
veth "$router" r1 10.71.2.1/24 "$target" t0 10.71.2.2/24
ip -n "$host" route add default via 10.71.1.1
# Fixed neighbours on the host's link: no ARP exchange may land between the
# program's last tick and the counters read at the end.
pin_neighbours "$host" h0 10.71.1.2 "$router" r0 10.71.1.1
ip -n "$target" route add default via 10.71.2.1
ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
# Tracing without privileges: echo sockets for every group.
ip netns exec "$host" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# A name server on the router, with forward and reverse names for the route.
netns_resolv_conf "$host" "nameserver 10.71.1.1"
ip netns exec "$router" dnsmasq --keep-in-foreground --no-resolv --no-hosts --bind-interfaces \
  --listen-address=10.71.1.1 --port=53 --pid-file="$work/dnsmasq.pid" \
  --address=/target.kelvora.test/10.71.2.2 \
  --ptr-record=2.2.71.10.in-addr.arpa,target.kelvora.test \
  --ptr-record=1.1.71.10.in-addr.arpa,router.kelvora.test &
at_exit stop_process $!
wait_for 10 udp_listening "$router" 10.71.1.1 53 || { echo "dnsmasq did not start"; exit 1; }

# --- the program, as a user starts it ---------------------------------------
start_x_session --tray
start_accessibility_bus
prepare_kelvora "$exe"
cp "$(dirname "$exe")/Help.chm" "$work/" 2>/dev/null || true
python3 "$here/write_fixture_db.py" "$work/kelvora.db"
base=$(first_run_base "$host" h0)
start_kelvora ip netns exec "$host"

# Each step's picture is $picture; `shows` takes it again and reads it.
step=0 picture=
next_step() { step=$((step + 1)); previous=$picture picture="$out/$(printf '%02d' "$step")-$1.png"; }
shot() { next_step "$1"; import -window root "$picture"; }
# shows KIND MIN NAME [ROLE]: more than MIN pixels of the colour family
# where the control of that accessible name is on the screen.
shows() {
  local area x y w h
  area=$(ui extents "$3" "${4:-}") || return 1
  read -r x y w h <<<"$area"
  import -window root "$picture"
  [ "$(count_pixels "$picture" "$x" "$y" "$w" "$h" "$1")" -gt "$2" ]
}
# shows_anew KIND MIN NAME [ROLE]: the same, and the area is no longer what
# the previous step's picture had there: a page that was still the old one
# cannot pass.
shows_anew() {
  shows "$@" || return 1
  local x y w h
  read -r x y w h <<<"$(ui extents "$3" "${4:-}")"
  local crop=${w}x$h+$x+$y
  [ "$(convert "$previous" -crop "$crop" rgb:- | md5sum)" != "$(convert "$picture" -crop "$crop" rgb:- | md5sum)" ]
}
# says text|description NAME ROLE PART: what a screen reader reads of the
# control holds PART.
says() {
  local said
  said=$(ui "$1" "$2" "$3") || return 1
  [[ $said == *"$4"* ]] || { echo "it says: $said"; return 1; }
}

win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
activate_window "$win"
ui wait "Разделы" tree >/dev/null || { echo "FAIL: the window is not on the accessibility bus"; exit 1; }
tree_entry() { ui_click "$1" "table cell"; }
# The navigation tree's selected entry is a month ("2026 Декабрь") or a day ("17").
tree_selected_month() { [[ $(ui selected "Разделы") =~ ^[0-9]{4}\ [^0-9]+$ ]]; }
tree_selected_day() { [[ $(ui selected "Разделы") =~ ^[0-9]{2}$ ]]; }
open_menu() { # the menu's title in the bar
  ui_click "$1" "menu item"
  wait_for 5 menu_open "$pid" || echo "the menu $1 did not open"
}
# pick TITLE ITEM: the item of a menu of the bar.
pick() {
  open_menu "$1"
  ui wait "$2" "menu item" >/dev/null && ui_click "$2" "menu item"
}
shot start

# --- traffic of known size across the host's link ---------------------------
# After the first poll: in a boot of an earlier day that poll's counters are
# the base, and traffic before it is in no record.
check "the program has polled" wait_for 20 polled_once "$pid"
ip netns exec "$host" ping -q -c 20 -i 0.05 -s 1000 10.71.2.2 >/dev/null
ip netns exec "$host" python3 -c "
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(300): s.sendto(b'k' * 1200, ('10.71.2.2', 9))"

# --- the connections page: select the host's connection, read the panel -----
tree_entry "Активные подключения"
ui_click 127.0.0.1 "table cell"   # loopback
xdotool key Down                  # the host's link, the next row
next_step connection
check "the host's link is the selected connection" wait_for 5 ui state 10.71.1.2 "table cell" selected
# A few seconds are a sliver of the day: the last 10 minutes show them, one
# point a poll, chosen by their key.
xdotool key ctrl+2
check "the details panel shows a speed chart" wait_for 10 shows red 20 "График скорости"
xdotool key ctrl+1
check "... and tells what it shows" wait_for 5 says description "График скорости" "" "Скорость приёма за сегодня: текущая"
check "the details panel shows its texts" wait_for 5 shows navy 200 "Сведения о подключении"
check "... the link's traffic among them" says text "Получено: *" label ", пакетов: "

# --- the archive: a month, then a day ---------------------------------------
tree_entry "Архив статистики"
xdotool key Right Down
next_step archive-month
wait_for 5 tree_selected_month || echo "the month is not selected"
check "a month lists its records" wait_for 5 shows dark 100 "Записи архива"
check "... and their totals" wait_for 5 ui find "Итого" "table cell"
xdotool key Right Down
next_step archive-day
wait_for 5 tree_selected_day || echo "the day is not selected"
check "a day lists its records" wait_for 5 shows dark 50 "Записи архива"

# --- the address page: a trace to the target --------------------------------
tree_entry "Информация об адресе"
ui_click "Адрес" text
xdotool type --delay 30 target.kelvora.test
ui_click "Получить информацию" "push button"
next_step trace
memo="Информация об адресе"
check "the trace fills the memo" wait_for 20 shows_anew dark 300 "$memo" text
# The trace to its end (its echo socket closed), and the picture of that.
no_echo_sockets() { [ "$(icmp_sockets "$host")" -eq 0 ]; }
wait_for 20 no_echo_sockets || true
shows dark 300 "$memo" text || true
check "the memo names the target's address" says text "$memo" text 10.71.2.2

# --- both settings -----------------------------------------------------------
pick "Опции" "Автозагрузка"
wait_for 5 test -f "$XDG_CONFIG_HOME/autostart/Kelvora.desktop" || true
pick "Опции" "Запускаться в скрытом режиме"
wait_for 5 test -f "$XDG_CONFIG_HOME/Kelvora.conf" || true
open_menu "Опции"; shot settings-menu
check "the menu marks both settings" ui state "Запускаться в скрытом режиме" "menu item" checked
check "... autostart too" ui state "Автозагрузка" "menu item" checked
xdotool key Escape
wait_for 5 menu_closed "$pid" || true
check "autostart is stored as the user's desktop entry" grep -q "^Exec=\"$work/kelvora\"" "$XDG_CONFIG_HOME/autostart/Kelvora.desktop"
check "hidden start is stored" grep -q '"hide"="yes"' "$XDG_CONFIG_HOME/Kelvora.conf"

# --- hide and show: the tray and Alt+H --------------------------------------
click_tray_icon "$pid"
check "a tray click hides the window" wait_for 5 is_gone "$win"
shot hidden-by-tray
click_tray_icon "$pid"
check "a tray click shows it again" wait_for 5 is_shown "$win"
xdotool key alt+h
check "Alt+H hides it" wait_for 5 is_gone "$win"
xdotool key alt+h
check "Alt+H shows it again" wait_for 5 is_shown "$win"
shot shown-by-hotkey

# --- the About dialog --------------------------------------------------------
activate_window "$win"
pick "Справка" "О программе"
about=$(wait_window "О программе") || about=""
check "the About dialog opens" test -n "$about"
shot about
ui_click "Закрыть" "push button"
check "the About dialog closes" wait_for 5 window_closed "О программе"

# --- "Выход" ------------------------------------------------------------------
# The orderly end counts what came after the last tick: the counters read
# now, on a link that is quiet since the trace, are what it saves.
counters=$(link_bytes "$host" h0)
pick "Файл" "Выход"
wait_exit "$pid"
check "Выход ends the program with 0" equals "$EXIT_RC" 0
shot ended

# --- what is on disk -----------------------------------------------------------
record=$(python3 "$kelvora_db" today "$work/kelvora.db" 10.71.1.2)
check "today's record of 10.71.1.2 is saved" test -n "$record"
read -r received sent _ samples <<<"$record" || true
check "today's record matches iproute2's counters" equals "${received:-} ${sent:-}" "$(minus "$counters" "$base")"
check "... and holds speed samples" test "${samples:-0}" -gt 0
check "the fixture's records are kept" test "$(python3 "$kelvora_db" count "$work/kelvora.db")" -ge 4
report "$work/kelvora.log"
