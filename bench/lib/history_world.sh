# Sourced by the benchmarks that start the program with years of history
# (measure_start.sh, measure_memory.sh), after they have set build,
# addresses and years: an X session with its window manager, the program
# prepared in a work folder, $work/history.db with a record a day for each
# address, and $events, where every mapping of a top-level frame is stamped
# in microseconds (maps_beyond N: more than N mappings so far).
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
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
