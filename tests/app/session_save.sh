#!/usr/bin/env bash
# The program under a real X session manager (tests/app/session_manager.cpp):
# at a checkpoint, and at a logout that is then cancelled, it saves its
# statistics and runs on. Nothing else writes the database this early: the
# periodic save comes after 5 minutes.
#   session_save.sh <kelvora executable> <session manager executable>
set -euo pipefail
binary=$1
session_manager=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
prepare_kelvora "$binary"
db=$work/kelvora.db

mkfifo "$work/sm.in"
"$session_manager" <"$work/sm.in" >"$work/sm.out" 2>&1 &
at_exit stop_process $!
exec 7>"$work/sm.in"
at_exit exec 7>&-
wait_for 10 grep -q '^SESSION_MANAGER=' "$work/sm.out" || { echo "FAIL: no session manager"; cat "$work/sm.out"; exit 1; }
SESSION_MANAGER=$(sed -n 's/^SESSION_MANAGER=//p' "$work/sm.out")
export SESSION_MANAGER

not() { ! "$@"; }
saves_done() { [ "$(grep -cx 'saved yes' "$work/sm.out")" -ge "$1" ]; }
records() { python3 "$kelvora_db" count "$db"; }

start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the program registers with the session manager" wait_for 10 grep -qx registered "$work/sm.out"
wait_for 20 polled_once "$pid" || echo "the program made no poll"
check "no database before a save" test ! -e "$db"

echo checkpoint >&7
check "a checkpoint: the program reports its save done" wait_for 10 saves_done 1
check "... the database is written" test "$(records)" -gt 0
check "... and the program runs on, its window shown" holds_for 1.5 is_shown "$win"
first=$(stat -c %i "$db")

echo cancelled-logout >&7
check "a logout: the program reports its save done" wait_for 10 saves_done 2
check "... the database is written anew" test "$(stat -c %i "$db")" != "$first"
check "... and once the logout is cancelled the program runs on" holds_for 1.5 is_shown "$win"
check "... still connected to the session manager" not grep -qx closed "$work/sm.out"

kill -TERM "$pid"; wait_exit "$pid"
check "SIGTERM still ends it with 0" equals "$EXIT_RC" 0
report "$work/kelvora.log"
