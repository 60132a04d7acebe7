#!/usr/bin/env bash
# A real dunst restarted while the program runs: the program's next notice
# of a cap must come as a notice of its own, not replace the notice another
# program got from the new server under the number the old server had given
# the program's notice (dunst counts its notices from 1 again).
#   notices_after_server_restart.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools dunst dunstctl dunstify
make_work_dir

quiet_pair kvr 10.206.0
start_x_session
prepare_kelvora "$binary"
export HOME=$work/home
mkdir -p "$HOME"
start_session_bus

start_dunst() {
  # Debian's own configuration (XDG_CONFIG_HOME is the test's, empty).
  dunst >>"$work/server.log" 2>&1 &
  dunst_pid=$!
  at_exit stop_process "$dunst_pid"
  wait_for 20 bus_name_owned org.freedesktop.Notifications || { echo "FAIL: dunst did not start"; cat "$work/server.log"; exit 1; }
}
displayed() { [ "$(dunstctl count displayed)" -ge "$1" ]; }
# A field of the notices dunst has shown, newest first.
history_field() {
  dunstctl history | python3 -c '
import json, sys
print("\n".join(str(n[sys.argv[1]]["data"]) for n in json.load(sys.stdin)["data"][0]))' "$1"
}
summaries() { history_field summary; }
in_history() { [ "$(dunstctl count history)" -ge "$1" ]; }

start_dunst
# The server's next number, seen by a notice that comes and goes: the
# warning's is the one after it. The warning itself stays up, as the user
# leaves it: a closed notice's number is forgotten anyway.
probe=$(dunstify -p -a Часы "Будильник" "Пора")
dunstctl close-all
warning_id=$((probe + 1))
cat >"$XDG_CONFIG_HOME/Kelvora.quotas.json" <<'JSON'
{"quotas": [
  {"name": "Канал", "addresses": ["10.206.0.1"], "direction": "received",
   "limit_bytes": 200000, "period": "day", "warn_percent": [80]}
]}
JSON

start_kelvora ip netns exec "$nsa"
wait_main_window "$pid" >/dev/null || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
wait_for 20 polled_once "$pid" || echo "the program made no poll"

# 170 echo requests of 1000 data bytes: 177140 bytes, past 80% of the cap.
ip netns exec "$nsb" ping -q -c 170 -i 0.01 -s 1000 -W 1 10.206.0.1 >/dev/null
check "the warning is shown" wait_for 20 displayed 1

# The server goes and another comes, as after a crash or a new login's
# server; another program's notice is the new server's first.
stop_process "$dunst_pid"
wait_for 10 eval '! bus_name_owned org.freedesktop.Notifications' || true
start_dunst
# dunst numbers its notices afresh: another program's notice gets the
# number the warning had (should the new server have started elsewhere,
# notices come and go until one does).
other=$(dunstify -p -t 0 -a Почта "Новое письмо" "От: Анна")
while [ -n "$warning_id" ] && [ "$other" -lt "$warning_id" ]; do
  dunstctl close-all
  other=$(dunstify -p -t 0 -a Почта "Новое письмо" "От: Анна")
done
echo "the warning was $warning_id of the first server; the other program's notice is $other of the second"
check "the other program's notice has the number the warning had" equals "$other" "$warning_id"
check "... and is shown" wait_for 10 displayed 1

# 30 more: 208400 bytes, past the limit.
ip netns exec "$nsb" ping -q -c 30 -i 0.01 -s 1000 -W 1 10.206.0.1 >/dev/null
check "the limit's notice is shown beside it" wait_for 20 displayed 2
dunstctl close-all
check "both are in the new server's history" wait_for 10 in_history 2
check "... the warning's number went to the other program" grep -qx "$warning_id" <<<"$(history_field id)"
check "... the other program's untouched" grep -qx 'Новое письмо' <<<"$(summaries)"
check "... and the limit's" grep -q 'Канал.*лимит исчерпан' <<<"$(summaries)"

kill -TERM "$pid"; wait_exit "$pid"
check "it ends with 0" equals "$EXIT_RC" 0
report "$work/kelvora.log"
