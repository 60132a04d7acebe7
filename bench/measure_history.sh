#!/usr/bin/env bash
# The program's memory at rest with two years of hours beside its database,
# before its history is first opened (its first save) and after, in the same
# process: the history is opened at the first save, not at the start, so
# the figure before it is the program's without it. The program's clock runs
# 30 times as fast (libfaketime), so that the 5-minute save comes after 10 s.
# Prints the resident memory before and after and what grew, by mapping.
#   bench/measure_history.sh BUILD_DIR
# The files are made by bench_history, in a folder of the script's own.
set -euo pipefail
(($# == 1)) || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/lib/common.sh"
faketime_lib=$(compgen -G '/usr/lib/*/faketime/libfaketimeMT.so.1' | head -n 1 || true)
[ -n "$faketime_lib" ] || { echo "no libfaketime" >&2; exit 1; }
make_work_dir
(cd "$work" && "$build/bench/stats/bench_history" --benchmark_filter=MemoryAtRest >/dev/null)
prepare_offscreen_kelvora "$build/app/kelvora"
mv "$work/bench-history.db" "$work/kelvora.db"
mv "$work/bench-history.history" "$work/kelvora.history"
rss_by_mapping() {
  awk '/^[0-9a-f]+-/ {name = $6 == "" ? "[anon]" : $6} /^Rss:/ {rss[name] += $2}
       END {for (n in rss) print n, rss[n]}' "/proc/$pid/smaps" | sort
}
start_kelvora env LD_PRELOAD="$faketime_lib" FAKETIME="+0 x30"
wait_for 20 polled_once "$pid" || { echo "the program made no poll" >&2; exit 1; }
sleep 3 # settled
before=$(grep VmRSS "/proc/$pid/status" | awk '{print $2}')
rss_by_mapping >"$work/before"
wait_for 60 grep -q libsqlite3 "/proc/$pid/maps"
sleep 3 # the save done
after=$(grep VmRSS "/proc/$pid/status" | awk '{print $2}')
rss_by_mapping >"$work/after"
kill -TERM "$pid"
wait_exit "$pid"
echo "resident before the history is opened: $before KiB"
echo "resident after its first save:         $after KiB ($(awk -v a="$after" -v b="$before" 'BEGIN { printf "%+.1f%%", (a - b) * 100 / b }'))"
echo "grown by (KiB):"
join -a 2 -e 0 -o 0,1.2,2.2 "$work/before" "$work/after" | awk '$3 - $2 > 16 {print "  " $3 - $2, $1}' | sort -rn
