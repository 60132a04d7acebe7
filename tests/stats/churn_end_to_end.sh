#!/usr/bin/env bash
# The program on a busy host: hundreds of links, and for a few seconds links
# and addresses added and removed as fast as iproute2 can while it polls.
# Traffic of a few megabytes sent afterwards over one of the links must be
# in its database: a dump interrupted by the changes may cost the polls it
# spans, never the ones after.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

links=600
quiet_pair kvc 10.204.0
nsp=kvc-p-$tag
netns_add "$nsp"
netns_without_ipv6 "$nsp"
# The host's other links, with an address each and their peers up in a
# namespace of their own.
for ((i = 0; i < links; i++)); do
  echo "link add v$i type veth peer name p$i netns $nsp"
  echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev v$i"
  echo "link set v$i up"
done >"$work/links"
for ((i = 0; i < links; i++)); do echo "link set p$i up"; done >"$work/peers"
ip -n "$nsa" -batch "$work/links"
ip -n "$nsp" -batch "$work/peers"

prepare_offscreen_kelvora "$binary"
db=$work/kelvora.db

base=$(first_run_base "$nsa" va)
start_kelvora ip netns exec "$nsa"
wait_for 20 polled_once "$pid" || echo "the program made no poll"
bash "$here/../lib/netns_churn.sh" "$nsa" 3
check "the program runs after the churn" process_running "$pid"

before=$(link_bytes "$nsa" va)
# About 3.2 MB each way: 400 echo requests of 8000 data bytes and their replies.
ip netns exec "$nsb" ping -q -c 400 -i 0.002 -s 8000 -W 1 10.204.0.1 >/dev/null || echo "some echo replies were lost"
after=$(link_bytes "$nsa" va)
# The orderly end counts what came after the last tick.
kill -TERM "$pid"
wait_exit "$pid"
check "SIGTERM ends the run with 0" equals "$EXIT_RC" 0

read -r br bs <<<"$before"
read -r ar as <<<"$after"
check "the traffic after the churn is a few megabytes" test $((ar - br)) -ge 3000000 -a $((as - bs)) -ge 3000000
# The first run of a boot counts each address from the moment its interface
# came up (from the run's start, in a boot of an earlier day): the totals are
# the interface's counters, the traffic after the churn included.
check "the totals hold the traffic sent after the churn" \
  equals "$(python3 "$kelvora_db" totals "$db" 10.204.0.1 2>&1 || true)" "$(minus "$after" "$base")"

report "$work/kelvora.log"
