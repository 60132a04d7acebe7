#!/usr/bin/env bash
# Counters that go back to zero under the same interface number, as when a
# driver is reloaded: the program counts on a veth, which is then removed
# and made again with the same number, name and address while the program
# runs. The fall adds nothing (no wrap of the whole counter range), the new
# counters are the base from the poll that sees them, and the traffic over
# the new link counts: the database ends with the old link's bytes plus the
# new link's.
#   counters_go_back.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

quiet_pair kvr 10.206.0
prepare_offscreen_kelvora "$binary"
db=$work/kelvora.db
index=$(ip -n "$nsa" -j link show dev va | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["ifindex"])')

traffic() { # count: echo requests of 1000 data bytes from the peer
  ip netns exec "$nsb" ping -q -c "$1" -i 0.01 -s 1000 -W 1 10.206.0.1 >/dev/null
}
totals() { python3 "$kelvora_db" totals "$db" 10.206.0.1 2>&1 || true; }

start_kelvora ip netns exec "$nsa"
wait_for 20 polled_once "$pid" || echo "the program made no poll"
traffic 30
# A tick counts the traffic before the link goes: its last counters are
# read by no one else.
check "the program ticks after the traffic" wait_ticks "$pid"
read -r old_rx old_tx <<<"$(link_bytes "$nsa" va)"

# The same link again: number, name, address; its counters start at zero.
ip -n "$nsa" link del va
ip -n "$nsa" link add va index "$index" type veth peer name vb netns "$nsb"
ip -n "$nsa" addr add 10.206.0.1/24 dev va
ip -n "$nsa" link set va up
ip -n "$nsb" addr add 10.206.0.2/24 dev vb
ip -n "$nsb" link set vb up
pin_neighbours "$nsa" va 10.206.0.1/24 "$nsb" vb 10.206.0.2/24
check "the new link has the old one's number" \
  equals "$(ip -n "$nsa" -j link show dev va | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["ifindex"])')" "$index"
# A tick sees the new link and takes its counters as the base.
check "the program ticks with the new link" wait_ticks "$pid"
read -r base_rx base_tx <<<"$(link_bytes "$nsa" va)"
check "the new link's counters are below the old one's" test "$base_rx" -lt "$old_rx"
traffic 20
read -r new_rx new_tx <<<"$(link_bytes "$nsa" va)"
kill -TERM "$pid"
wait_exit "$pid"
check "SIGTERM ends the run with 0" equals "$EXIT_RC" 0
check "the totals are the old link's bytes and the new link's since the program saw it" \
  equals "$(totals)" "$((old_rx + new_rx - base_rx)) $((old_tx + new_tx - base_tx))"
check "the new link's traffic is there" test $((new_rx - base_rx)) -ge $((20 * 1042))
report "$work/kelvora.log"
