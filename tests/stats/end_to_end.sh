#!/usr/bin/env bash
# The program in a network namespace of its own, facing a veth peer in a
# second one. Traffic of known size crosses the link; SIGTERM must leave a
# database whose records for the address add up to the kernel's counters of
# the interface. A second start in the same boot with no traffic must not
# grow the totals, and a third counts only the traffic of its own run.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

tag=$$-$RANDOM
nsa=kvs-a-$tag
nsb=kvs-b-$tag
netns_add "$nsa" "$nsb"
# No IPv6 chatter: only the traffic the test sends crosses the link.
netns_without_ipv6 "$nsa" "$nsb"
veth "$nsa" va 10.203.0.1/24 "$nsb" vb 10.203.0.2/24
# Fixed neighbours: no ARP exchange may slip onto the link between or during
# the runs, where the test expects no traffic at all.
pin_neighbours "$nsa" va 10.203.0.1 "$nsb" vb 10.203.0.2

prepare_kelvora "$binary"
export HOME=$work/home QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
db=$work/kelvora.db

traffic() { # count: echo requests of 1000 data bytes from the peer
  ip netns exec "$nsb" ping -q -c "$1" -i 0.01 -s 1000 -W 1 10.203.0.1 >/dev/null
}
totals() { # "received sent" of 10.203.0.1 over all its records in the database
  python3 "$kelvora_db" totals "$db" 10.203.0.1 2>&1 || true
}
run() { # traffic-during-run: starts the program, ends it with SIGTERM; sets EXIT_RC
  start_kelvora ip netns exec "$nsa"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  if [ "$1" -gt 0 ]; then traffic "$1"; fi
  # The program counts on its 500 ms tick: a few pass after the last packet.
  sleep 1.5
  kill -TERM "$pid"
  wait_exit "$pid"
}

traffic 5 # before the first start: counted since the interface came up
run 20
check "SIGTERM ends the first run with 0" equals "$EXIT_RC" 0
check "the database lies beside the program" test -s "$db"
check "the side file lies beside it" test -s "$work/kelvora.boot"
after1=$(link_bytes "$nsa" va)
total1=$(totals)
check "first run: totals equal the interface counters" equals "$total1" "$after1"

run 0
check "SIGTERM ends the second run with 0" equals "$EXIT_RC" 0
check "second run in the same boot, no traffic: totals do not grow" equals "$(totals)" "$total1"

before3=$(link_bytes "$nsa" va)
run 30
check "SIGTERM ends the third run with 0" equals "$EXIT_RC" 0
after3=$(link_bytes "$nsa" va)
read -r t1r t1s <<<"$total1"
read -r b3r b3s <<<"$before3"
read -r a3r a3s <<<"$after3"
check "third run adds only its own traffic" equals "$(totals)" "$((t1r + a3r - b3r)) $((t1s + a3s - b3s))"
check "the third run's traffic is there" test $((a3r - b3r)) -ge $((30 * 1042))

report "$work/kelvora.log"
