#!/usr/bin/env bash
# The program's memory with an empty database and with years of history,
# side by side in the same run.
#   bench/measure_memory.sh BUILD_DIR [RUNS=3] [ADDRESSES=20] [YEARS=10]
# Each run starts the program once without a database and once with a
# database of ADDRESSES addresses recorded every day for YEARS years (60
# speed samples a record), in turns, each start in the same Xvfb and
# openbox, its window shown. 15 s after the start it reads the peak
# resident set (VmHWM) and the resident set now (VmRSS), and ends the
# program. Prints each start, the medians and ranges, and the ratios of the
# medians.
set -euo pipefail
usage() { echo "usage: $0 BUILD_DIR [RUNS=3] [ADDRESSES=20] [YEARS=10]" >&2; exit 2; }
(($# >= 1 && $# <= 4)) || usage
build=$(cd "$1" && pwd)
runs=${2:-3}
addresses=${3:-20}
years=${4:-10}
[[ $runs =~ ^[0-9]+$ && $addresses =~ ^[0-9]+$ && $years =~ ^[0-9]+$ ]] || usage
. "$(cd "$(dirname "$0")" && pwd)/lib/history_world.sh"

# start_once CASE: sets peak and rss to the KiB of the program 15 s after
# its start; the program is ended after.
start_once() {
  local case=$1 before t0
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
  # The figure is taken at a fixed age of the process, whatever the start cost.
  local left=$((15000000 - (${EPOCHREALTIME//[!0-9]/} - t0)))
  if ((left > 0)); then sleep "$((left / 1000000)).$(printf %06d $((left % 1000000)))"; fi
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  stop_process "$pid"
}

empty=() history=() empty_rss=() history_rss=()
for ((r = 0; r < runs; r++)); do
  # In turns, the other one first every other run.
  if ((r % 2 == 0)); then
    start_once empty; e=$peak; er=$rss; start_once history; h=$peak; hr=$rss
  else
    start_once history; h=$peak; hr=$rss; start_once empty; e=$peak; er=$rss
  fi
  empty+=("$e"); history+=("$h"); empty_rss+=("$er"); history_rss+=("$hr")
  echo "run $((r + 1)) (load $(cut -d' ' -f1 /proc/loadavg)): empty peak ${e} KiB (now ${er}), history peak ${h} KiB (now ${hr})"
done
python3 - "${empty[*]}" "${history[*]}" "${empty_rss[*]}" "${history_rss[*]}" <<'PY'
import statistics, sys
def figures(name, a, b):
    a = [int(x) for x in a.split()]
    b = [int(x) for x in b.split()]
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"{name}: empty median {ma / 1024:.1f} MiB ({min(a) / 1024:.1f} to {max(a) / 1024:.1f}), "
          f"history median {mb / 1024:.1f} MiB ({min(b) / 1024:.1f} to {max(b) / 1024:.1f}), "
          f"ratio of the medians {mb / ma:.2f}x")
figures("peak resident set", sys.argv[1], sys.argv[2])
figures("resident set at 15 s", sys.argv[3], sys.argv[4])
PY
