#!/usr/bin/env bash
# The history where it cannot be written: the program, its database and its
# history in a folder mounted read-only, then on a full disk (a tmpfs just
# large enough for them). The program counts on, ends with 0 and tells the
# failure once; the history is never left damaged: once the disk has room
# again, it reads, it keeps the days saved before, and the next run's day
# adds up to its record.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../lib/common.sh"
need_root
make_work_dir

quiet_pair kvf 10.207.0
prepare_offscreen_kelvora "$binary"

# The program in a folder of its own, which the cases mount over.
start_in() { # folder
  ip netns exec "$nsa" $(graphics_kept_loaded "$1/kelvora") "$1/kelvora" >>"$work/kelvora.log" 2>&1 &
  pid=$!
  at_exit stop_process "$pid"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
}
traffic() { ip netns exec "$nsb" ping -q -c "$1" -i 0.02 -s 1000 -W 1 10.207.0.1 >/dev/null; }
stop() {
  kill -TERM "$pid"
  wait_exit "$pid"
}
agree() { # folder: today's hours add up to today's records
  local k=$1/kelvora
  "$k" --report --json >"$work/days.json" &&
    "$k" --report --hours --json >"$work/hours.json" &&
    "$k" --report --five-minutes --json >"$work/five.json" &&
    python3 "$here/history_sums.py" "$work/days.json" "$work/hours.json" "$work/five.json"
}
told() { grep -c 'Не удалось сохранить историю по часам' "$work/kelvora.log" || true; }

dir=$work/place
mkdir "$dir"
cp "$work/kelvora" "$dir/kelvora"
start_in "$dir"
traffic 50
stop
check "a first run in the folder saves its history" agree "$dir"
cp "$dir/kelvora.history" "$work/history-before"

# Read-only: nothing can be saved, the run goes on to its orderly end.
mount --bind "$dir" "$dir"
at_exit umount -l "$dir"
mount -o remount,bind,ro "$dir"
start_in "$dir"
traffic 50
check "read-only: the program counts on" wait_ticks "$pid"
stop
check "read-only: the run ends with 0" equals "$EXIT_RC" 0
check "read-only: the failure is told once, with the system's reason" equals "$(told)" 1
check "read-only: the reason is the system's" grep -q 'readonly\|read-only\|Read-only' "$work/kelvora.log"
umount "$dir"
check "read-only: the history is as it was" cmp "$dir/kelvora.history" "$work/history-before"

# Full: a tmpfs holding the program and its files, the rest filled up.
full=$work/full
mkdir "$full"
size_kb=$(( $(du -k "$dir/kelvora" | cut -f1) + 2048 ))
mount -t tmpfs -o size=${size_kb}k tmpfs "$full"
at_exit umount -l "$full"
cp "$dir/kelvora" "$dir/kelvora.db" "$dir/kelvora.history" "$full/"
dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
start_in "$full"
traffic 50
stop
check "full disk: the run ends with 0" equals "$EXIT_RC" 0
check "full disk: the failure is told once more, for this run" equals "$(told)" 2
rm "$full/filler"
check "full disk: the history is not damaged and keeps the day saved before" \
  equals "$(sqlite3 "$full/kelvora.history" 'PRAGMA integrity_check')" ok
check "full disk: no copy set aside" test ! -e "$full/kelvora.history.damaged"
# The full run's day lost its hours with its record: the next run adds a
# day whose record and hours were both saved before, and its own.
start_in "$full"
traffic 50
stop
check "room again: the history is saved and reads" test -s "$full/kelvora.history"
# The failed run's bytes are in neither file, so the sums still agree.
check "room again: today's hours add up to today's records" agree "$full"

report "$work/kelvora.log"
