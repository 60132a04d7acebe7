#!/usr/bin/env bash
# The program in a network namespace of its own, facing a veth peer in a
# second one. Traffic of known size crosses the link; SIGTERM must leave a
# database whose records for the address add up to the kernel's counters of
# the interface. A second start in the same boot with no traffic must not
# grow the totals, and a third counts only the traffic of its own run.
set -u
binary=$1
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root to make network namespaces"
  exit 77
fi

tag=$$-$RANDOM
nsa=kvs-a-$tag
nsb=kvs-b-$tag
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  ip netns del "$nsa" 2>/dev/null
  ip netns del "$nsb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # name, actual, expected
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

ip netns add "$nsa" && ip netns add "$nsb" || exit 1
for ns in "$nsa" "$nsb"; do
  ip -n "$ns" link set lo up
  # No IPv6 chatter: only the traffic the test sends crosses the link.
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$nsa" link add va type veth peer name vb netns "$nsb" || exit 1
ip -n "$nsa" addr add 10.203.0.1/24 dev va
ip -n "$nsb" addr add 10.203.0.2/24 dev vb
ip -n "$nsa" link set va up
ip -n "$nsb" link set vb up
# Fixed neighbours: no ARP exchange may slip onto the link between or during
# the runs, where the test expects no traffic at all.
mac_of() { ip -n "$1" -j link show "$2" | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["address"])'; }
ip -n "$nsa" neigh replace 10.203.0.2 lladdr "$(mac_of "$nsb" vb)" dev va nud permanent
ip -n "$nsb" neigh replace 10.203.0.1 lladdr "$(mac_of "$nsa" va)" dev vb nud permanent

# A copy of its own, so that the database lands beside it in the test folder.
cp "$binary" "$work/kelvora"
mkdir -p "$work/home"
db=$work/kelvora.db

traffic() { # count: echo requests of 1000 data bytes from the peer
  ip netns exec "$nsb" ping -q -c "$1" -i 0.01 -s 1000 -W 1 10.203.0.1 >/dev/null
}
counters() { # "received sent" of va, from iproute2
  ip -n "$nsa" -s -j link show va | python3 -c '
import json, sys
s = json.load(sys.stdin)[0]["stats64"]
print(s["rx"]["bytes"], s["tx"]["bytes"])'
}
totals() { # "received sent" of 10.203.0.1 over all its records in the database
  python3 - "$db" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
n, = struct.unpack_from("<i", data, 0)
pos, rx, tx = 4, 0, 0
for _ in range(max(n, 0)):
    ip, date, dur, mx, mn, r, s, m = struct.unpack_from("<IidiiqqI", data, pos)
    pos += 44 + 4 * max(m if m < 2**31 else 0, 0)
    if ip == 0x0100CB0A:  # 10.203.0.1, first octet in the lowest byte
        rx += r; tx += s
print(rx, tx)
PY
}
run() { # traffic-during-run: starts the program, waits for ticks, ends it with SIGTERM
  ip netns exec "$nsa" env QT_QPA_PLATFORM=offscreen HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    "$work/kelvora" >>"$work/program.log" 2>&1 &
  pid=$!
  sleep 2
  [ "$1" -gt 0 ] && traffic "$1"
  sleep 1.5 # a few ticks after the last packet
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=
  return $rc
}

traffic 5 # before the first start: counted since the interface came up
run 20
check "SIGTERM ends the first run with 0" "$?" 0
check "the database lies beside the program" "$(test -s "$db" && echo yes)" yes
check "the side file lies beside it" "$(test -s "$work/kelvora.boot" && echo yes)" yes
after1=$(counters)
total1=$(totals)
check "first run: totals equal the interface counters" "$total1" "$after1"

run 0
check "SIGTERM ends the second run with 0" "$?" 0
check "second run in the same boot, no traffic: totals do not grow" "$(totals)" "$total1"

before3=$(counters)
run 30
check "SIGTERM ends the third run with 0" "$?" 0
after3=$(counters)
read -r t1r t1s <<<"$total1"
read -r b3r b3s <<<"$before3"
read -r a3r a3s <<<"$after3"
check "third run adds only its own traffic" "$(totals)" "$((t1r + a3r - b3r)) $((t1s + a3s - b3s))"
check "the third run's traffic is there" "$(( a3r - b3r >= 30 * 1042 ))" 1

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$work/program.log"
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
