#!/usr/bin/env bash
# The history by hours from real traffic: the program in a network namespace,
# its peer across a veth link, its wall clock (libfaketime, 60 times as fast)
# crossing local midnight and the spring's missing hour in Europe/Berlin. The
# hours of each day add up to the day's record, address by address, and the
# 5-minute rows to their hours; the day of 23 hours has no 02:00. A kill -9
# leaves a history that still reads and agrees with the days; a history
# deleted while the program runs, or damaged before it starts, is begun
# anew (the damaged one kept aside) and holds that day whole.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../lib/common.sh"
need_root
# libfaketime preloaded by hand: a signal must reach the program itself.
faketime_lib=$(compgen -G '/usr/lib/*/faketime/libfaketimeMT.so.1' | head -n 1 || true)
[ -n "$faketime_lib" ] || { echo "SKIP: no libfaketime"; exit 77; }
make_work_dir

quiet_pair kvh 10.205.0
prepare_offscreen_kelvora "$binary"
export TZ=Europe/Berlin
history=$work/kelvora.history

# run_at "YYYY-MM-DD HH:MM:SS": the program with its wall clock from then on.
run_at() {
  # Preloaded before a sanitizer's runtime, which then lets it be: libfaketime
  # replaces none of the functions the runtime does.
  start_kelvora ip netns exec "$nsa" env LD_PRELOAD="$faketime_lib" FAKETIME="@$1 x60" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    FAKETIME_DONT_FAKE_MONOTONIC=1
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
}
traffic() { # count: echo requests of 1000 data bytes from the peer, 50 a second
  ip netns exec "$nsb" ping -q -c "$1" -i 0.02 -s 1000 -W 1 10.205.0.1 >/dev/null
}
stop() {
  kill -TERM "$pid"
  wait_exit "$pid"
}
kreport() { "$work/kelvora" --report --from 2027-03-27 --to 2027-03-31 "$@"; }
agree() { # the days, the hours and the 5 minutes of the whole period
  kreport --json >"$work/days.json" &&
    kreport --hours --json >"$work/hours.json" &&
    kreport --five-minutes --json >"$work/five.json" &&
    python3 "$here/history_sums.py" "$work/days.json" "$work/hours.json" "$work/five.json"
}
hours_of() { python3 "$here/history_sums.py" hours "$work/hours.json" "$1" | awk '{print $1}' | sort -u | tr '\n' ' '; }

# 23:59 to about 00:04: the bytes of both sides of midnight.
run_at "2027-03-27 23:59:00"
traffic 250
stop
check "the first run ends with 0" equals "$EXIT_RC" 0
check "the history lies beside the database" test -s "$history"
check "midnight: each day's hours add up to its record, the 5 minutes to their hours" agree
check "midnight: the hour before and the hours after it" equals "$(hours_of 2027-03-27)$(hours_of 2027-03-28)" \
  "23:00 00:00 $(hours_of 2027-03-28 | awk '{$1=""; print substr($0, 2)}')"

# 01:59 summer time comes at 03:00: no 02:00 that day.
run_at "2027-03-28 01:59:00"
traffic 250
stop
check "the spring's run ends with 0" equals "$EXIT_RC" 0
check "a day of 23 hours: its hours add up to its record" agree
check "a day of 23 hours: 01:00 then 03:00, no 02:00" test -z "$(hours_of 2027-03-28 | grep -o '02:00' || true)"
check "a day of 23 hours: traffic at 03:00" test -n "$(hours_of 2027-03-28 | grep -o '03:00' || true)"

# kill -9: neither the day nor the history keep that run; both still read.
run_at "2027-03-28 05:00:00"
traffic 100
kill -KILL "$pid"
wait_exit "$pid" || true
check "after kill -9 the history reads and agrees with the days" agree

# Deleted while the program runs (before its first save; a file deleted
# while open is the unit test's): started anew at the end, with the whole
# day. The earlier days' hours went with it: only that day is compared.
run_at "2027-03-29 12:00:00"
rm -f "$history" "$history-wal" "$history-shm"
traffic 100
stop
check "deleted while running: the history is there again" test -s "$history"
kreport() { "$work/kelvora" --report --from 2027-03-29 --to 2027-03-29 "$@"; }
check "deleted while running: that day's hours add up to its record" agree

# Damaged before the start: kept aside, a new one holds the day, the user is told.
head -c 8192 /dev/urandom >"$history"
cp "$history" "$work/garbage"
rm -f "$history-wal" "$history-shm"
run_at "2027-03-30 12:00:00"
traffic 100
stop
check "a damaged history is kept aside as it was" cmp "$work/garbage" "$history.damaged"
kreport() { "$work/kelvora" --report --from 2027-03-30 --to 2027-03-30 "$@"; }
check "a damaged history: the new one holds the day whole" agree
check "a damaged history: the user is told once" \
  equals "$(grep -c 'Файл истории по часам повреждён' "$work/kelvora.log" || true)" 1

report "$work/kelvora.log"
