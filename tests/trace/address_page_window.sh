#!/usr/bin/env bash
# The program in a real window inside a network namespace whose only route
# leads to a router that drops the target silently: a trace started from the
# address page is still waiting for answers when the window is closed, and
# the program must end at once, cleanly, with exit code 0.
#
# usage: address_page_window.sh path/to/kelvora
set -u
binary=$1
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: needs root to build network namespaces"; exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../app/xvfb-session.sh"

P="kvw$$r$RANDOM"
work=$(mktemp -d)
cleanup() {
  stop_x_session
  ip netns del "$P-a" 2>/dev/null
  ip netns del "$P-b" 2>/dev/null
  rm -rf "/etc/netns/$P-a" "$work"
}
trap cleanup EXIT

ip netns add "$P-a" && ip netns add "$P-b" || exit 1
ip link add a0 netns "$P-a" type veth peer name b0 netns "$P-b" || exit 1
ip -n "$P-a" addr add 10.52.1.2/24 dev a0
ip -n "$P-b" addr add 10.52.1.1/24 dev b0
for n in a b; do ip -n "$P-$n" link set lo up; done
ip -n "$P-a" link set a0 up
ip -n "$P-b" link set b0 up
ip -n "$P-a" route add default via 10.52.1.1
ip netns exec "$P-b" sysctl -qw net.ipv4.ip_forward=1
ip -n "$P-b" route add blackhole 10.52.9.0/24
ip netns exec "$P-a" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# No name server: reverse look-ups fail at once instead of waiting.
mkdir -p "/etc/netns/$P-a"
echo "nameserver 127.0.0.1" >"/etc/netns/$P-a/resolv.conf"

start_x_session || exit 1
cp "$binary" "$work/kelvora"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
failures=0
check() { # name, actual, expected
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

# The program's own ICMP datagram sockets, from the namespace's table.
icmp_sockets() { ip netns exec "$P-a" awk 'NR > 1' /proc/net/icmp | wc -l; }

ip netns exec "$P-a" "$work/kelvora" & pid=$!
win=$(wait_window Kelvora) || { echo "FAIL: no window titled Kelvora"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null; sleep 0.3
window_area "$win"
# The navigation tree: its first entry lies below the menu bar; the second
# one, reached with Down, is the address page. Tab leads to the address edit,
# then to the button.
xdotool mousemove $((WX + 60)) $((WY + 50)); sleep 0.2; xdotool click 1; sleep 0.3
xdotool key Down; sleep 0.3
xdotool key Tab; sleep 0.2
xdotool type --delay 20 "10.52.9.9"; sleep 0.2
xdotool key Tab space; sleep 0.2
xdotool key space; sleep 1 # a second trace beside the first
[ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/address-page.png"
check "two traces wait for answers" "$(icmp_sockets)" 2

started=$(date +%s%N)
xdotool key --window "$win" alt+F4
wait_exit "$pid" 10; check "closing the window ends the program with 0" "$EXIT_RC" 0
elapsed=$((($(date +%s%N) - started) / 1000000))
echo "closed in $elapsed ms with two traces running"

echo "$((2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
