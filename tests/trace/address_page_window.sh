#!/usr/bin/env bash
# The program in a real window inside a network namespace whose only route
# leads to a router that drops the target silently: a trace started from the
# address page is still waiting for answers when the window is closed, and
# the program must end at once, cleanly, with exit code 0. The path monitor
# is started and stopped on the way.
#
# usage: address_page_window.sh path/to/kelvora
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

P="kvw$$r$RANDOM"
netns_add "$P-a" "$P-b"
veth "$P-a" a0 10.52.1.2/24 "$P-b" b0 10.52.1.1/24
ip -n "$P-a" route add default via 10.52.1.1
ip netns exec "$P-b" sysctl -qw net.ipv4.ip_forward=1
ip -n "$P-b" route add blackhole 10.52.9.0/24
ip netns exec "$P-a" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# No name server: reverse look-ups fail at once instead of waiting.
netns_resolv_conf "$P-a" "nameserver 127.0.0.1"

start_x_session
prepare_kelvora "$binary"
# The program's own ICMP datagram sockets, from the namespace's table.
echo_sockets() { [ "$(icmp_sockets "$P-a")" -eq "$1" ]; }

start_kelvora ip netns exec "$P-a"
win=$(wait_main_window "$pid") || { echo "FAIL: no window titled Kelvora"; exit 1; }
activate_window "$win"
window_area "$win"
# The navigation tree: its first entry lies below the menu bar; the second
# one, reached with Down, is the address page. Tab leads to the address edit,
# then to the button.
click_at $((WX + 60)) $((WY + 50))
xdotool key Down Tab
xdotool type --delay 20 "10.52.9.9"
xdotool key Tab space
check "a trace waits for answers" wait_for 5 echo_sockets 1
xdotool key space
check "a second trace beside the first" wait_for 5 echo_sockets 2
# "Мониторинг" beside it starts the path monitor, one socket more for its
# rounds; the same button, now "Стоп", closes it.
xdotool key Tab space
check "the path monitor probes beside the traces" wait_for 5 echo_sockets 3
if [ -n "${SHOT_DIR:-}" ]; then import -window root "$SHOT_DIR/address-page.png"; fi
xdotool key space
check "Стоп ends the path monitor" wait_for 5 echo_sockets 2

started=$(_now_ms)
# The window may be gone before the keys' release reaches it.
xdotool key --window "$win" alt+F4 2>/dev/null || true
wait_exit "$pid" 10
check "closing the window ends the program with 0" equals "$EXIT_RC" 0
echo "closed in $(($(_now_ms) - started)) ms with two traces running"
report "$work/kelvora.log"
