#!/usr/bin/env bash
# The program with a thousand rows in its connection list, shown on the
# connections page, against the stats-only dump plus the reference window.
#   bench/measure_rows.sh BUILD_DIR [RUNS=3] [PAIRS=500] [SECONDS=30]
# Each run has a namespace of its own with PAIRS veth pairs, both ends in it,
# up and with an address each: 2 * PAIRS connections (plus loopback). Xvfb at 1280x1024
# with openbox; the program starts on the connections page, beside the
# reference window (bench/lanmon/reference_window: a 10-row list refilled and
# a 99-point chart replaced every 500 ms) and, in the same namespace,
# stats_dump_floor (one RTM_GETSTATS dump of IFLA_STATS_LINK_64 and one IPv4
# address dump every 500 ms). Each run starts the three afresh, lets them
# settle for 5 s, and reads their CPU time (schedstat, all threads) over
# SECONDS; a tick is 500 ms. Prints each run, then the medians and ranges.
# Needs root (for the namespace).
set -euo pipefail
usage() { echo "usage: $0 BUILD_DIR [RUNS=3] [PAIRS=500] [SECONDS=30]" >&2; exit 2; }
(($# >= 1 && $# <= 4)) || usage
build=$(cd "$1" && pwd)
runs=${2:-3}
pairs=${3:-500}
seconds=${4:-30}
[[ $runs =~ ^[0-9]+$ && $pairs =~ ^[0-9]+$ && $seconds =~ ^[0-9]+$ ]] || usage
((pairs <= 32000)) || usage
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/lib/common.sh"
need_root
make_work_dir
# fresh_namespace RUN: sets ns to a namespace of its own for the run, its
# links new, so that every run meets the same start: the links' first
# minute of IPv6 chatter (router solicitations, group reports, address
# checks) changes some counts from tick to tick, the rest stay.
fresh_namespace() {
  ns="kvr-$$-$1"
  netns_add "$ns"
  {
    for i in $(seq 0 $((pairs - 1))); do
      echo "link add a$i type veth peer name b$i"
      echo "addr add 10.$((i / 125)).$((i % 125 * 2)).1/31 dev a$i"
      echo "addr add 10.$((i / 125)).$((i % 125 * 2)).0/31 dev b$i"
      echo "link set a$i up"
      echo "link set b$i up"
    done
  } >"$work/batch"
  ip -n "$ns" -batch "$work/batch"
}
start_x_session
prepare_kelvora "$build/app/kelvora"

# Nanoseconds on a CPU, summed over the threads alive.
cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d\n", ns}'; }
results=$work/results
: >"$results"
for ((r = 1; r <= runs; r++)); do
  fresh_namespace "$r"
  start_kelvora ip netns exec "$ns"; prog=$pid
  "$build/bench/lanmon/reference_window" >/dev/null 2>&1 & ref=$!
  at_exit stop_process "$ref"
  ip netns exec "$ns" "$build/bench/lanmon/stats_dump_floor" >/dev/null 2>&1 & floor=$!
  at_exit stop_process "$floor"
  wait_for 60 main_window_of "$prog" >/dev/null || { echo "the program shows no window"; exit 1; }
  wait_for 60 visible_window Reference >/dev/null || { echo "the reference window does not show"; exit 1; }
  # Start-up is not the steady state.
  sleep 5
  p0=$(cpu "$prog"); f0=$(cpu "$floor"); r0=$(cpu "$ref")
  sleep "$seconds"
  p1=$(cpu "$prog"); f1=$(cpu "$floor"); r1=$(cpu "$ref")
  load=$(cut -d' ' -f1 /proc/loadavg)
  stop_process "$prog"; stop_process "$ref"; stop_process "$floor"
  ip netns del "$ns"
  echo "$p0 $p1 $f0 $f1 $r0 $r1 $load" >>"$results"
  python3 - "$seconds" $p0 $p1 $f0 $f1 $r0 $r1 "$load" "$r" <<'PY'
import sys
secs, p0, p1, f0, f1, r0, r1, load = map(float, sys.argv[1:9])
ticks = secs * 2
p, f, r = (p1 - p0) / 1e3 / ticks, (f1 - f0) / 1e3 / ticks, (r1 - r0) / 1e3 / ticks
print(f"run {sys.argv[9]} (load {load}): kelvora {p:.0f} us per tick, floor {f:.0f} us, "
      f"reference {r:.0f} us, kelvora / (floor + reference) {p / (f + r):.2f}x")
PY
done
python3 - "$seconds" "$results" "$((2 * pairs))" <<'PY'
import statistics, sys
secs = float(sys.argv[1])
rows = [list(map(float, line.split())) for line in open(sys.argv[2])]
ticks = secs * 2
def per_tick(a, b): return [(x[b] - x[a]) / 1e3 / ticks for x in rows]
prog, floor, ref = per_tick(0, 1), per_tick(2, 3), per_tick(4, 5)
ratio = [p / (f + r) for p, f, r in zip(prog, floor, ref)]
print(f"{sys.argv[3]} addressed links, {len(rows)} runs of {secs:.0f} s, medians and ranges:")
for name, v, unit in (("kelvora", prog, " us per tick"), ("floor", floor, " us per tick"),
                      ("reference", ref, " us per tick"), ("kelvora / (floor + reference)", ratio, "x")):
    print(f"  {name}: {statistics.median(v):.2f}{unit} ({min(v):.2f} to {max(v):.2f})")
PY
