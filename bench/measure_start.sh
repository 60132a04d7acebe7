#!/usr/bin/env bash
# How long the program takes from its start until its window maps, with an
# empty database and with years of history, side by side in the same run.
#   bench/measure_start.sh BUILD_DIR [RUNS=5] [ADDRESSES=20] [YEARS=10]
# Each run starts the program once without a database and once with a
# database of ADDRESSES addresses recorded every day for YEARS years (60
# speed samples a record), in turns, each start in the same Xvfb and
# openbox. The time is from the start of the process until the window
# manager maps the program's frame (a MapNotify on the root window, taken
# from xev); the program is ended again once it is up. Prints each start
# and the medians and ranges, and the ratio of the medians; the same for the
# CPU time the program had used by then.
set -euo pipefail
usage() { echo "usage: $0 BUILD_DIR [RUNS=5] [ADDRESSES=20] [YEARS=10]" >&2; exit 2; }
(($# >= 1 && $# <= 4)) || usage
build=$(cd "$1" && pwd)
runs=${2:-5}
addresses=${3:-20}
years=${4:-10}
[[ $runs =~ ^[0-9]+$ && $addresses =~ ^[0-9]+$ && $years =~ ^[0-9]+$ ]] || usage
. "$(cd "$(dirname "$0")" && pwd)/lib/history_world.sh"

# start_once CASE: sets ms to the milliseconds from the start of the program
# until its frame maps; the program is ended after.
start_once() {
  local case=$1 before t0 mapped
  rm -f "$work/kelvora.db" "$work"/kelvora.db.*
  if [ "$case" = history ]; then cp "$work/history.db" "$work/kelvora.db"; fi
  before=$(wc -l <"$events")
  t0=${EPOCHREALTIME//[!0-9]/}
  start_kelvora
  if ! wait_for 30 maps_beyond "$before"; then
    echo "the window did not map ($case)" >&2
    cat "$work/kelvora.log" >&2
    exit 1
  fi
  # The CPU time it took so far, all threads: on a busy machine the wall
  # time is mostly waiting for a core.
  cpu_ms=$(($(cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d", ns}') / 1000000))
  mapped=$(sed -n "$((before + 1))p" "$events")
  ms=$(((10#$mapped - 10#$t0) / 1000))
  stop_process "$pid"
}

empty=() history=() empty_cpu=() history_cpu=()
for ((r = 0; r < runs; r++)); do
  # In turns, the other one first every other run.
  if ((r % 2 == 0)); then
    start_once empty; e=$ms; ec=$cpu_ms; start_once history; h=$ms; hc=$cpu_ms
  else
    start_once history; h=$ms; hc=$cpu_ms; start_once empty; e=$ms; ec=$cpu_ms
  fi
  empty+=("$e"); history+=("$h"); empty_cpu+=("$ec"); history_cpu+=("$hc")
  echo "run $((r + 1)) (load $(cut -d' ' -f1 /proc/loadavg)): empty ${e} ms (CPU ${ec} ms), history ${h} ms (CPU ${hc} ms)"
done
python3 - "${empty[*]}" "${history[*]}" "${empty_cpu[*]}" "${history_cpu[*]}" <<'PY'
import statistics, sys
def figures(name, a, b):
    a = [int(x) for x in a.split()]
    b = [int(x) for x in b.split()]
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"{name}: empty median {ma:.0f} ms ({min(a)} to {max(a)}), history median {mb:.0f} ms "
          f"({min(b)} to {max(b)}), ratio of the medians {mb / ma:.2f}x")
figures("until the window maps", sys.argv[1], sys.argv[2])
figures("CPU time by then", sys.argv[3], sys.argv[4])
PY
