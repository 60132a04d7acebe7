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
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/lib/common.sh"
make_work_dir
start_x_session
prepare_kelvora "$build/app/kelvora"

python3 - "$work/history.db" "$addresses" "$years" <<'PY'
import datetime, sys
from kelvora_db import Record, pack
path, addresses, years = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
today = datetime.date.today()
first = today - datetime.timedelta(days=365 * years)
records = []
# Day by day, each day's addresses together: the order the program appends in.
for d in range((today - first).days):
    day = first + datetime.timedelta(days=d)
    for a in range(addresses):
        records.append(Record(f'10.{a // 250}.{a % 250}.1', day, 3600.0 + a, 1000 * a, 0,
                              (d + 1) * 1000003 + a, (d + 1) * 500009 + a,
                              [(d * 7 + a * 13 + i * 101) % 100000 for i in range(60)]))
with open(path, 'wb') as f:
    f.write(pack(records))
print(f'history: {len(records)} records', end='')
PY
echo ", $(($(stat -c %s "$work/history.db") / 1024)) KiB"

# Every MapNotify of a child of the root that no override-redirect window (a
# menu, a tooltip) made, stamped in microseconds as it is read: with a window
# manager, the frame of a window that has just mapped.
events=$work/events
: >"$events"
stamp_maps() {
  local line seen=false
  while IFS= read -r line; do
    if [[ $line == MapNotify* ]]; then
      seen=true
    elif $seen && [[ $line == *override* ]]; then
      seen=false
      if [[ $line == *"override NO"* ]]; then echo "${EPOCHREALTIME//[!0-9]/}" >>"$events"; fi
    fi
  done
}
stdbuf -oL xev -root -event substructure > >(stamp_maps) 2>/dev/null &
at_exit stop_process $!
# xev selects its events as it starts; the first start is measured after.
wait_for 10 pgrep -x -P $$ xev >/dev/null
sleep 1

maps_beyond() { [ "$(wc -l <"$events")" -gt "$1" ]; }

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
