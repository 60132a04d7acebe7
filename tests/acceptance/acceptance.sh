#!/usr/bin/env bash
# The whole program as a user meets it: a real X session with a window
# manager and a tray host, the program in a network namespace behind a
# router, real traffic, and xdotool through every page. Afterwards the
# database and the settings on disk are checked against iproute2's counters
# and the settings chosen. A screenshot of each step goes to the output
# folder.
#   acceptance.sh <kelvora executable> <output folder>
# Needs root (namespaces); exits 77 (skipped) otherwise.
set -u
exe=$(readlink -f "$1")
out=$2
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for network namespaces"; exit 77; }
. "$here/../app/xvfb-session.sh"
. "$here/../app/visibility-helpers.sh"
mkdir -p "$out"; out=$(readlink -f "$out"); rm -f "$out"/*.png

work=$(mktemp -d)
host="kva-host-$$" router="kva-r1-$$" target="kva-tgt-$$"
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  [ -n "${dnsmasq_pid:-}" ] && kill "$dnsmasq_pid" 2>/dev/null
  stop_x_session
  rm -rf "/etc/netns/$host"
  for ns in "$host" "$router" "$target"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- the topology: host -- router -- target ---------------------------------
for ns in "$host" "$router" "$target"; do
  ip netns add "$ns"
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$ns" link set lo up
done
ip -n "$host" link add h0 type veth peer name r0 netns "$router"
ip -n "$router" link add r1 type veth peer name t0 netns "$target"
ip -n "$host" addr add 10.71.1.2/24 dev h0;   ip -n "$host" link set h0 up
ip -n "$router" addr add 10.71.1.1/24 dev r0; ip -n "$router" link set r0 up
ip -n "$router" addr add 10.71.2.1/24 dev r1; ip -n "$router" link set r1 up
ip -n "$target" addr add 10.71.2.2/24 dev t0; ip -n "$target" link set t0 up
ip -n "$host" route add default via 10.71.1.1
# Fixed neighbours on the host's link: no ARP exchange may land between the
# program's last tick and the counters read at the end.
mac_of() { ip -n "$1" -j link show "$2" | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["address"])'; }
ip -n "$host" neigh replace 10.71.1.1 lladdr "$(mac_of "$router" r0)" dev h0 nud permanent
ip -n "$router" neigh replace 10.71.1.2 lladdr "$(mac_of "$host" h0)" dev r0 nud permanent
ip -n "$target" route add default via 10.71.2.1
ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
# Tracing without privileges: echo sockets for every group.
ip netns exec "$host" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# A name server on the router, with forward and reverse names for the route;
# `ip netns exec` gives the host this resolv.conf.
mkdir -p "/etc/netns/$host"
echo "nameserver 10.71.1.1" > "/etc/netns/$host/resolv.conf"
ip netns exec "$router" dnsmasq --keep-in-foreground --no-resolv --no-hosts --bind-interfaces \
  --listen-address=10.71.1.1 --port=53 --pid-file="$work/dnsmasq.pid" \
  --address=/target.kelvora.test/10.71.2.2 \
  --ptr-record=2.2.71.10.in-addr.arpa,target.kelvora.test \
  --ptr-record=1.1.71.10.in-addr.arpa,router.kelvora.test &
dnsmasq_pid=$!

# --- the program, as a user starts it ---------------------------------------
start_x_session with-tray || exit 1
prepare_kelvora "$exe"
cp "$(dirname "$exe")/Help.chm" "$work/" 2>/dev/null || true
python3 "$here/write_fixture_db.py" "$work/kelvora.db"
ip netns exec "$host" "$work/kelvora" >>"$work/kelvora.log" 2>&1 &
pid=$!
step=0
shot() { step=$((step + 1)); import -window root "$out/$(printf '%02d' $step)-$1.png"; }
# Pixels of a colour family in a part of the last screenshot: "reading" what
# the window shows without a screen reader.
count_pixels() { # png, x, y, w, h, kind(red|dark)
  python3 - "$@" <<'PY'
import subprocess, sys
png, x, y, w, h, kind = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
raw = subprocess.run(['convert', png, '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-depth', '8', 'rgb:-'],
                     capture_output=True, check=True).stdout
n = 0
for i in range(0, len(raw) - 2, 3):
    r, g, b = raw[i], raw[i + 1], raw[i + 2]
    if kind == 'red' and r > 180 and g < 80 and b < 80: n += 1
    if kind == 'dark' and r < 90 and g < 90 and b < 90: n += 1
    if kind == 'navy' and r < 80 and g < 80 and b > 100: n += 1
print(n)
PY
}
last() { ls "$out"/*.png | tail -n 1; }

win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
xdotool windowactivate --sync "$win" 2>/dev/null; sleep 0.5
window_area "$win"
menu=$((WH - 519))
click() { xdotool mousemove $((WX + $1)) $((WY + $2)); sleep 0.15; xdotool click 1; sleep 0.4; }
tree_entry() { click 100 $((menu + 8 + $1 * 38 + 19)); }
open_menu() { click "$1" 10; }
shot start

# --- traffic of known size across the host's link ---------------------------
ip netns exec "$host" ping -q -c 20 -i 0.05 -s 1000 10.71.2.2 >/dev/null
ip netns exec "$host" python3 -c "
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(300): s.sendto(b'k' * 1200, ('10.71.2.2', 9))"
sleep 1.5

# --- the connections page: select the host's connection, read the panel -----
tree_entry 0
click 300 $((menu + 8 + 20 + 4 + 24 + 8))   # the first row: loopback
xdotool key Down; sleep 1.2                  # the host's link
shot connection
panel_y=$((menu + 8 + 20 + 240))
check "the details panel shows a speed chart" [ "$(count_pixels "$(last)" $((WX + 230)) $((WY + panel_y)) 480 200 red)" -gt 20 ]
check "the details panel shows its texts" [ "$(count_pixels "$(last)" $((WX + 230)) $((WY + WH - 80)) 480 75 navy)" -gt 200 ]

# --- the archive: a month, then a day ---------------------------------------
tree_entry 2
xdotool key Right Down; sleep 0.5
shot archive-month
check "a month lists its records" [ "$(count_pixels "$(last)" $((WX + 230)) $((WY + menu + 60)) 490 60 dark)" -gt 100 ]
xdotool key Right Down; sleep 0.5
shot archive-day
check "a day lists its records" [ "$(count_pixels "$(last)" $((WX + 230)) $((WY + menu + 60)) 490 30 dark)" -gt 50 ]

# --- the address page: a trace to the target --------------------------------
tree_entry 1
xdotool key Tab; sleep 0.2
xdotool type --delay 30 target.kelvora.test
xdotool key Tab space
sleep 5
shot trace
check "the trace fills the memo" [ "$(count_pixels "$(last)" $((WX + 235)) $((WY + menu + 120)) 470 120 dark)" -gt 300 ]

# --- both settings -----------------------------------------------------------
open_menu 75; xdotool key Down Return; sleep 0.5
open_menu 75; xdotool key Down Down Return; sleep 0.5
open_menu 75; shot settings-menu; xdotool key Escape; sleep 0.3
check "autostart is stored as a desktop entry" grep -q "^Exec=\"$work/kelvora\"" "$XDG_CONFIG_DIRS/autostart/Kelvora.desktop"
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
xdotool windowactivate --sync "$win" 2>/dev/null; sleep 0.3
open_menu 135; xdotool key Down Down Down Down Down Return
about=$(wait_window "О программе") || about=""
check "the About dialog opens" [ -n "$about" ]
shot about
xdotool key Escape
check "the About dialog closes" wait_for 5 bash -c "! xdotool search --onlyvisible --name '^О программе\$' >/dev/null"

# --- "Выход" ------------------------------------------------------------------
sleep 1.5 # a quiet tick after the last traffic
counters=$(ip -n "$host" -s -j link show h0)
open_menu 25; xdotool key Down Return
wait_kelvora_exit "$pid"; pid=
check "Выход ends the program with 0" [ "$rc" = 0 ]
shot ended

# --- what is on disk -----------------------------------------------------------
verdict=$(python3 - "$work/kelvora.db" "$counters" <<'PY'
import datetime, json, struct, sys
data = open(sys.argv[1], 'rb').read()
link = json.loads(sys.argv[2])[0]['stats64']
(n,), pos = struct.unpack_from('<i', data), 4
today = (datetime.date.today() - datetime.date(1899, 12, 30)).days
found = None
for _ in range(n):
    ip, day, dur, mx, mn, rx, tx, m = struct.unpack_from('<4sidiiqqi', data, pos)
    pos += 44 + 4 * max(m, 0)
    if ip == bytes([10, 71, 1, 2]) and day == today and found is None:
        found = (rx, tx, dur, m)
if found is None:
    print('no record of 10.71.1.2 for today'); sys.exit()
rx, tx, dur, m = found
want = (link['rx']['bytes'], link['tx']['bytes'])
print('ok' if (rx, tx) == want and m > 0 else f'record {rx}/{tx} bytes, iproute2 {want[0]}/{want[1]}, {m} samples')
PY
)
check "today's record matches iproute2's counters ($verdict)" [ "$verdict" = ok ]
check "the fixture's records are kept" [ "$(python3 -c "import struct,sys; print(struct.unpack('<i', open(sys.argv[1],'rb').read(4))[0])" "$work/kelvora.db")" -ge 4 ]
report
