#!/usr/bin/env bash
# The program in a network namespace of its own, facing a veth peer in a
# second one. Traffic of known size crosses the link; SIGTERM must leave a
# database whose records for the address add up to the kernel's counters of
# the interface. A second start in the same boot with no traffic must not
# grow the totals, and a third counts only the traffic of its own run. In a
# fourth the address is removed for a while and put back: the bytes are all
# counted, the time without the address is no online time.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

# A quiet link: nothing may slip onto it between or during the runs, where
# the test expects no traffic at all.
quiet_pair kvs 10.203.0

prepare_offscreen_kelvora "$binary"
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
  # At once after the last packet: the orderly end counts what came after
  # the last tick.
  kill -TERM "$pid"
  wait_exit "$pid"
}

traffic 5 # before the first start: counted since the interface came up, in a boot of today
base1=$(first_run_base "$nsa" va)
run 20
check "SIGTERM ends the first run with 0" equals "$EXIT_RC" 0
check "the database lies beside the program" test -s "$db"
check "the side file lies beside it" test -s "$work/kelvora.boot"
after1=$(link_bytes "$nsa" va)
total1=$(totals)
check "first run: totals equal the interface counters (less those of earlier days)" \
  equals "$total1" "$(minus "$after1" "$base1")"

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

# "received sent duration samples" of today's record of 10.203.0.1.
today() { python3 "$kelvora_db" today "$db" 10.203.0.1; }
# at_most ACTUAL LIMIT, at_least ACTUAL LIMIT: for check, on decimal numbers.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 <= b + 0) exit 0; print "got " a ", want at most " b; exit 1 }'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 >= b + 0) exit 0; print "got " a ", want at least " b; exit 1 }'; }

read -r _ _ duration3 _ <<<"$(today)"
total3=$(totals)
before4=$(link_bytes "$nsa" va)
run_from=$(_now_ms)
start_kelvora ip netns exec "$nsa"
wait_for 20 polled_once "$pid" || echo "the program made no poll"
ip -n "$nsa" addr del 10.203.0.1/24 dev va
away_from=$(_now_ms)
sleep 8 # the absence is what is measured
away_ms=$(($(_now_ms) - away_from))
ip -n "$nsa" addr add 10.203.0.1/24 dev va
traffic 10
# A tick sees the address back; from then on its time is online time, and
# a second of it is what is measured (the orderly end counts up to its end).
check "fourth run: the program ticks with the address back" wait_ticks "$pid"
sleep 1
kill -TERM "$pid"
wait_exit "$pid"
run_ms=$(($(_now_ms) - run_from))
check "SIGTERM ends the fourth run with 0" equals "$EXIT_RC" 0
after4=$(link_bytes "$nsa" va)
read -r t3r t3s <<<"$total3"
read -r b4r b4s <<<"$before4"
read -r a4r a4s <<<"$after4"
check "fourth run: the bytes around the absence are all counted" \
  equals "$(totals)" "$((t3r + a4r - b4r)) $((t3s + a4s - b4s))"
read -r _ _ duration4 _ <<<"$(today)"
online=$(awk -v a="$duration4" -v b="$duration3" 'BEGIN { print a - b }')
# Polls come every 500 ms: the time between the last poll before the removal
# and the first after the return covers the whole absence.
check "fourth run: no online time for the $away_ms ms without the address" \
  at_most "$online" "$(awk -v r="$run_ms" -v a="$away_ms" 'BEGIN { print (r - a) / 1000 + 0.5 }')"
check "fourth run: the time with the address is online time" at_least "$online" 0.5

report "$work/kelvora.log"
