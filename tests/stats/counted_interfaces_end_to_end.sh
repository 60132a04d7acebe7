#!/usr/bin/env bash
# The side file beside the database (kelvora.boot) that tells a later run of
# the same boot which interfaces' traffic since boot is already counted, with
# the real program in network namespaces:
#  - one database used from two namespaces whose interfaces have the same
#    index: the run in the second namespace counts the bytes its interface
#    took before it had an address, as the side file's interfaces of the
#    first namespace are not its own, and a run back in the first counts on
#    from there;
#  - a save that fails (the database's place taken by a folder) leaves the
#    side file as it was, so that a restart in the same boot still counts
#    the bytes the failed save lost (in a boot of today: in a boot of an
#    earlier day a first run counts nothing from before its start).
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root

tag=$$-$RANDOM
make_work_dir
top=$work

# A case's own program copy, database and side file, in a folder of its own.
cases=0
new_case() { # HEADING
  begin_part "$1"
  cases=$((cases + 1))
  work=$top/case$cases
  mkdir "$work"
  prepare_offscreen_kelvora "$binary"
  db=$work/kelvora.db
  side=$work/kelvora.boot
}
not() { ! "$@"; }
# ping_from NS ADDRESS COUNT: echo requests of 1000 data bytes.
ping_from() { ip netns exec "$1" ping -q -c "$3" -i 0.01 -s 1000 -W 1 "$2" >/dev/null; }
totals() { python3 "$kelvora_db" totals "$db" "$1" 2>&1 || true; } # ADDRESS: "received sent"
# run_in NS [TRAFFIC-COMMAND...]: the program in the namespace from its first
# poll on, the traffic sent meanwhile, ended by SIGTERM; sets EXIT_RC.
run_in() {
  local ns=$1
  shift
  start_kelvora ip netns exec "$ns"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  if [ $# -gt 0 ]; then "$@"; fi
  # The orderly end counts what came after the last tick.
  kill -TERM "$pid"
  wait_exit "$pid"
}

case_two_namespaces() {
  new_case "one database from two network namespaces"
  # Two worlds alike: in each the program's interface va has index 7.
  local first=kvi-1-$tag peer1=kvi-1p-$tag second=kvi-2-$tag peer2=kvi-2p-$tag
  netns_add "$first" "$peer1" "$second" "$peer2"
  netns_without_ipv6 "$first" "$peer1" "$second" "$peer2"
  ip -n "$first" link add va index 7 type veth peer name vb netns "$peer1"
  ip -n "$second" link add va index 7 type veth peer name vb netns "$peer2"
  local ns peer net pair
  for pair in "$first $peer1 10.206.1" "$second $peer2 10.206.2"; do
    read -r ns peer net <<<"$pair"
    # The second namespace's va gets its address while the program runs.
    if [ "$ns" = "$first" ]; then ip -n "$ns" addr add "$net.1/24" dev va; fi
    ip -n "$ns" link set va up
    ip -n "$peer" addr add "$net.2/24" dev vb
    ip -n "$peer" link set vb up
    pin_neighbours "$ns" va "$net.1/24" "$peer" vb "$net.2/24"
  done
  check "the program's interfaces have the same index in both namespaces" \
    equals "$(ip netns exec "$second" cat /sys/class/net/va/ifindex)" "$(ip netns exec "$first" cat /sys/class/net/va/ifindex)"

  ping_from "$peer1" 10.206.1.1 5
  local base1
  base1=$(first_run_base "$first" va)
  run_in "$first" ping_from "$peer1" 10.206.1.1 10
  check "the run in the first namespace ends with 0" equals "$EXIT_RC" 0
  check "the side file is written" test -s "$side"
  check "the first namespace's totals equal its interface's counters (less those of earlier days)" \
    equals "$(totals 10.206.1.1)" "$(minus "$(link_bytes "$first" va)" "$base1")"

  # The second namespace's va takes 20 echo requests before it has an
  # address; it gets one while the program runs, and so comes up in the
  # run: all its bytes are new, as the side file's interface 7 is the first
  # namespace's, not this one. Taken for counted, they would be its base.
  ip -n "$peer2" neigh replace 10.206.2.1 lladdr "$(ip netns exec "$second" cat /sys/class/net/va/address)" \
    dev vb nud permanent
  ip netns exec "$peer2" ping -q -c 20 -i 0.01 -s 1000 -W 0.1 10.206.2.1 >/dev/null || true
  local unaddressed
  unaddressed=$(link_bytes "$second" va)
  check "the second namespace's va took the requests" test "${unaddressed%% *}" -ge $((20 * 1042))
  address_then_ping() {
    ip -n "$second" addr add 10.206.2.1/24 dev va
    wait_ticks "$pid" || echo "the program made no poll with the address"
    ping_from "$peer2" 10.206.2.1 3
  }
  run_in "$second" address_then_ping
  check "the run in the second namespace ends with 0" equals "$EXIT_RC" 0
  check "the second namespace's totals count its interface since it came up" \
    equals "$(totals 10.206.2.1)" "$(link_bytes "$second" va)"
  check "the first namespace's totals are unchanged" \
    equals "$(totals 10.206.1.1)" "$(minus "$(link_bytes "$first" va)" "$base1")"

  # Back in the first namespace: its interface's bytes up to the second run
  # are in the database already, whatever the run between wrote.
  run_in "$first" ping_from "$peer1" 10.206.1.1 4
  check "the run back in the first namespace ends with 0" equals "$EXIT_RC" 0
  check "back in the first namespace, the totals still equal its interface's counters" \
    equals "$(totals 10.206.1.1)" "$(minus "$(link_bytes "$first" va)" "$base1")"
  check "... and the second namespace's are unchanged" \
    equals "$(totals 10.206.2.1)" "$(link_bytes "$second" va)"
}

case_failed_save() {
  new_case "a save that fails leaves the side file as it was"
  quiet_veth_pair "kvi-3-$tag" va 10.206.3.1/24 "kvi-3p-$tag" vb 10.206.3.2/24
  local ns=kvi-3-$tag peer=kvi-3p-$tag
  # A side file of another boot: it names nothing this boot counted.
  printf 'boot 00000000-0000-0000-0000-000000000000 net:1:1\ninterfaces %s\n' \
    "$(ip netns exec "$ns" cat /sys/class/net/va/ifindex)" >"$side"
  cp "$side" "$work/side-before"

  ping_from "$peer" 10.206.3.1 5
  # Traffic, then a folder where the database goes: the save at the end fails.
  traffic_then_folder() { ping_from "$peer" 10.206.3.1 10 && rm -f "$db" && mkdir "$db"; }
  run_in "$ns" traffic_then_folder
  check "the failed save is told with the system's reason" grep -q "Is a directory" "$work/kelvora.log"
  check "the side file is as it was" cmp "$side" "$work/side-before"

  rmdir "$db"
  local base
  base=$(first_run_base "$ns" va)
  run_in "$ns"
  check "the restart ends with 0" equals "$EXIT_RC" 0
  check "the restart counts the interface's bytes since boot (in a boot of today), the failed run's included" \
    equals "$(totals 10.206.3.1)" "$(minus "$(link_bytes "$ns" va)" "$base")"
  check "the side file now names the interface for this boot" \
    grep -qxE "interfaces( [0-9]+)* $(ip netns exec "$ns" cat /sys/class/net/va/ifindex)( [0-9]+)*" "$side"
  check "... and not the other boot" not grep -q 00000000-0000 "$side"
}

case_two_namespaces
case_failed_save
for log in "$top"/case*/kelvora.log; do
  echo "--- $log ---"
  cat "$log"
done >"$top/kelvora.log"
report "$top/kelvora.log"
