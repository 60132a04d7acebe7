#!/usr/bin/env bash
# The program left in the tray against what any program there must cost,
# in one run: the Qt tray reference (bench/lanmon/reference_tray: a hidden
# Qt program with a tray icon and a 500 ms timer that does nothing, in the
# same X session with the same tray) plus the least poll (stats_dump_floor
# --per-link: the address table kept, one RTM_GETSTATS request per link with
# an address every 500 ms, every reply read, nothing parsed), both running
# for the whole run. The program is started hidden (its hidden-start
# setting stored) twice in turn, once with no database and no caps and once
# with YEARS years of 20 addresses and 5 caps (a daily, a weekly, a monthly,
# a 10-year `days` rule and one over all addresses), each measured over
# SECONDS while the two references are measured over the same seconds.
#   bench/measure_tray.sh BUILD_DIR [LINKS=1000] [ADDRESSED=5] [SECONDS=30] [YEARS=10] [--runs R]
#                         [--program BINARY] [--before BINARY]
# --runs R: R runs, the two cases in turn (the other one first every other
#   run), then the medians. --program: the program measured, another build's
#   (BUILD_DIR/app/kelvora by default; the references are BUILD_DIR's).
#   --before: an older build measured in the same runs, each case of it right
#   after the same case of the program, as "empty-before" and "history-before".
# The links are LINKS/2 veth pairs in the program's namespace, both ends up,
# the first ADDRESSED of them with an address. CPU is the time on a CPU of
# all the processes' threads (/proc/PID/task/*/schedstat, in nanoseconds).
# Needs root (for the namespace).
set -euo pipefail
usage() {
  echo "usage: $0 BUILD_DIR [LINKS=1000] [ADDRESSED=5] [SECONDS=30] [YEARS=10] [--runs R] [--program BINARY]" \
    "[--before BINARY]" >&2
  exit 2
}
runs=1
program=
before=
positional=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    --program) [ $# -ge 2 ] || usage; program=$(realpath "$2"); shift ;;
    --before) [ $# -ge 2 ] || usage; before=$(realpath "$2"); shift ;;
    -*) usage ;;
    *) positional+=("$1") ;;
  esac
  shift
done
((${#positional[@]} >= 1 && ${#positional[@]} <= 5)) || usage
build=$(cd "${positional[0]}" && pwd)
links=${positional[1]:-1000}
addressed=${positional[2]:-5}
seconds=${positional[3]:-30}
years=${positional[4]:-10}
for n in "$links" "$addressed" "$seconds" "$years" "$runs"; do [[ $n =~ ^[0-9]+$ ]] || usage; done
((links % 2 == 0 && addressed <= links)) || usage
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/lib/common.sh"
need_root
make_work_dir
ns="kvt-$$"
netns_add "$ns"
for i in $(seq 0 $((links / 2 - 1))); do
  echo "link add v$i type veth peer name p$i"
  if ((2 * i < addressed)); then echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev v$i"; fi
  if ((2 * i + 1 < addressed)); then echo "addr add 10.$((i / 250)).$((i % 250)).2/24 dev p$i"; fi
  echo "link set v$i up"
  echo "link set p$i up"
done > "$work/batch"
ip -n "$ns" -batch "$work/batch"
start_x_session --tray
prepare_kelvora "${program:-$build/app/kelvora}"
cp "$work/kelvora" "$work/kelvora.after"
[ -z "$before" ] || cp "$before" "$work/kelvora.before"
# The runtime folder in memory, as a desktop session's is (/run/user/UID):
# the caps' live state is written there.
XDG_RUNTIME_DIR=$(mktemp -d /dev/shm/kelvora-run.XXXXXX)
at_exit rm -rf "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"

# 20 addresses every day for YEARS years, the first of them the addresses
# of the first links (10.0.i.1), and the 5 caps over them.
python3 - "$work/history.db" "$years" "$work/caps.json" <<'PY'
import datetime, json, sys
from kelvora_db import Record, pack
path, years, caps = sys.argv[1], int(sys.argv[2]), sys.argv[3]
today = datetime.date.today()
first = today - datetime.timedelta(days=365 * years)
records = []
for d in range((today - first).days):
    day = first + datetime.timedelta(days=d)
    for a in range(20):
        records.append(Record(f'10.0.{a}.1', day, 3600.0 + a, 1000 * a, 0,
                              (d + 1) * 1000003 + a, (d + 1) * 500009 + a,
                              [(d * 7 + a * 13 + i * 101) % 100000 for i in range(60)]))
with open(path, 'wb') as f:
    f.write(pack(records))
limit = 10 ** 16  # far above what the history holds: no notice comes
decade = today - datetime.timedelta(days=3650 - 200)
rules = [
    {"name": "День", "addresses": ["10.0.0.1"], "direction": "total", "limit_bytes": limit, "period": "day"},
    {"name": "Неделя", "addresses": ["10.0.1.1", "10.0.2.1"], "direction": "received", "limit_bytes": limit,
     "period": "week", "start": 1},
    {"name": "Месяц", "addresses": ["10.0.3.1"], "direction": "sent", "limit_bytes": limit, "period": "month",
     "start": 5},
    {"name": "Десять лет", "addresses": ["10.0.0.1"], "direction": "total", "limit_bytes": limit, "period": "days",
     "start": decade.isoformat(), "length_days": 3650},
    {"name": "Все", "direction": "total", "limit_bytes": limit, "period": "month", "start": 1},
]
with open(caps, 'w') as f:
    json.dump({"quotas": rules}, f, ensure_ascii=False)
print(f'history: {len(records)} records', file=sys.stderr)
PY

"$build/bench/lanmon/reference_tray" >/dev/null 2>&1 & ref=$!
at_exit stop_process "$ref"
ip netns exec "$ns" "$build/bench/lanmon/stats_dump_floor" --per-link >/dev/null 2>&1 & least=$!
at_exit stop_process "$least"
# A window of the process in the tray host's tree: its icon, embedded.
embedded_in_tray() {
  local tray id
  for tray in $(xdotool search --class trayer 2>/dev/null || true); do
    for id in $(xwininfo -children -tree -id "$tray" 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
      [[ $(xprop -id "$id" _NET_WM_PID 2>/dev/null) =~ [^0-9]$1$ ]] && return 0
    done
  done
  return 1
}
wait_for 20 embedded_in_tray "$ref" || { echo "the reference's tray icon is not embedded" >&2; exit 1; }

cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d\n", ns}'; }

# measure CASE [BUILD]: one start of the program (BUILD before: the older
# one) hidden, measured beside the references; prints one line of
# nanoseconds: program reference least-poll.
measure() {
  cp "$work/kelvora.${2:-after}" "$work/kelvora"
  rm -f "$work/kelvora.db" "$work"/kelvora.db.* "$XDG_CONFIG_HOME/Kelvora.quotas.json" \
    "$XDG_CONFIG_HOME/Kelvora.quota-notices.json"
  if [ "$1" = history ]; then
    cp "$work/history.db" "$work/kelvora.db"
    cp "$work/caps.json" "$XDG_CONFIG_HOME/Kelvora.quotas.json"
  fi
  start_kelvora ip netns exec "$ns"
  local win p0 r0 l0 p1 r1 l1
  win=$(wait_for 60 main_window_of "$pid") || { echo "the program shows no window" >&2; exit 1; }
  wait_for 20 tray_icon_embedded "$pid" || { echo "the program's tray icon is not embedded" >&2; exit 1; }
  wait_for 20 is_gone "$win" || { echo "the program does not hide at start" >&2; exit 1; }
  # Start-up is not the steady state.
  sleep 5
  p0=$(cpu "$pid"); r0=$(cpu "$ref"); l0=$(cpu "$least")
  sleep "$seconds"
  p1=$(cpu "$pid"); r1=$(cpu "$ref"); l1=$(cpu "$least")
  is_gone "$win" || { echo "the program's window showed during the measurement" >&2; exit 1; }
  stop_process "$pid"
  echo "$((p1 - p0)) $((r1 - r0)) $((l1 - l0))"
}

: >"$work/figures"
for r in $(seq 1 "$runs"); do
  if ((r % 2)); then order="empty history"; else order="history empty"; fi
  for c in $order; do
    echo "$r $c $(measure "$c")" >>"$work/figures"
    [ -z "$before" ] || echo "$r $c-before $(measure "$c" before)" >>"$work/figures"
  done
done
python3 - "$work/figures" "$seconds" "$links" "$addressed" "$years" <<'PY'
import statistics, sys
path, seconds, links, addressed, years = sys.argv[1], *map(int, sys.argv[2:])
ticks = seconds * 2
rows = {}
for line in open(path):
    run, case, p, r, l = line.split()
    rows.setdefault(case, []).append((int(p) / 1e3 / ticks, int(r) / 1e3 / ticks, int(l) / 1e3 / ticks))
print(f"links={links} with-addresses={addressed} seconds={seconds} history={years} years of 20 addresses, 5 caps")
for case, values in rows.items():
    for p, r, l in values:
        print(f"{case:14} kelvora {p:7.1f} us per tick | reference tray {r:6.1f} + least poll {l:5.1f} us"
              f" | ratio {p / (r + l):.2f}x")
for case, values in rows.items():
    ratios = [p / (r + l) for p, r, l in values]
    print(f"{case:14} median: kelvora {statistics.median(v[0] for v in values):.1f} us, reference "
          f"{statistics.median(v[1] for v in values):.1f} + {statistics.median(v[2] for v in values):.1f} us, "
          f"ratio {statistics.median(ratios):.2f}x ({min(ratios):.2f} to {max(ratios):.2f})")
PY
