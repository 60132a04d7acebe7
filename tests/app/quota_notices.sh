#!/usr/bin/env bash
# A data cap counted from real traffic: the program in a network namespace,
# its peer across a veth link, a daily rule of 200000 received bytes on the
# program's address, and a fake notification server on a session bus of the
# test's own. The program's clock is set with libfaketime, so that the day
# (the cycle) is the test's choice:
# - crossing 80% gives exactly one notice, of urgency 1;
# - a restart in the same cycle gives none;
# - crossing the limit gives one of urgency 2;
# - the next day, a new cycle, gives them again, the limit's notice taking
#   the place of the warning's of the same run.
# Every notice carries the program's name and hints.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
# libfaketime preloaded by hand: the faketime command would stand between
# the test and the program, and a signal to it would not reach the program.
faketime_lib=$(compgen -G '/usr/lib/*/faketime/libfaketimeMT.so.1' | head -n 1 || true)
[ -n "$faketime_lib" ] || { echo "SKIP: no libfaketime"; exit 77; }
make_work_dir

quiet_pair kvq 10.204.0
prepare_offscreen_kelvora "$binary"
start_session_bus
notices=$work/notices.jsonl
start_notification_server "$notices"

cat >"$XDG_CONFIG_HOME/Kelvora.quotas.json" <<'JSON'
{"quotas": [
  {"name": "Канал", "addresses": ["10.204.0.1"], "direction": "received",
   "limit_bytes": 200000, "period": "day", "warn_percent": [80]}
]}
JSON

traffic() { # count: echo requests of 1000 data bytes (1042 bytes on the link) from the peer
  ip netns exec "$nsb" ping -q -c "$1" -i 0.01 -s 1000 -W 1 10.204.0.1 >/dev/null
}
count() { if [ -f "$notices" ]; then wc -l <"$notices"; else echo 0; fi; }
count_is() { [ "$(count)" -eq "$1" ]; }
# notice N FIELD...: fields of the Nth notice (from 1), one a line; a hint's
# value by its name, "hint-type:NAME" for its D-Bus type.
notice() {
  python3 - "$notices" "$@" <<'PY'
import json, sys
notice = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()][int(sys.argv[2]) - 1]
for field in sys.argv[3:]:
    if field.startswith("hint-type:"):
        print(notice["hints"][field[10:]]["type"])
    elif field.startswith("hint:"):
        print(notice["hints"][field[5:]]["value"])
    else:
        print(notice[field])
PY
}
# run_at DATE: starts the program with its clock at noon of DATE, once it has polled.
run_at() {
  start_kelvora ip netns exec "$nsa" env LD_PRELOAD="$faketime_lib" FAKETIME="@$1 12:00:00" \
    FAKETIME_DONT_FAKE_MONOTONIC=1
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
}
stop() {
  kill -TERM "$pid"
  wait_exit "$pid"
}
# The figures are checked once a second: a few pass after the traffic's end.
settled() { holds_for 2 count_is "$1"; }

begin_part "first day: the warning"
run_at 2026-03-10
# 170 requests: 177140 bytes, past 80% and below the limit.
traffic 170
check "one notice comes" wait_for 20 count_is 1
check "... and no other" settled 1
check "it is the program's warning" equals "$(notice 1 app_name hint:urgency hint-type:urgency replaces_id)" \
  "$(printf 'Kelvora\n1\ny\n0')"
# The desktop entry is the installed desktop file's name without ".desktop".
check "... with the desktop entry and category" equals "$(notice 1 hint:desktop-entry hint:category)" \
  "$(printf '%s\nnetwork' "$(basename "$here/../../packaging/Kelvora.desktop" .desktop)")"
check "... naming the rule" grep -q 'Канал' <(notice 1 summary)
check "... and a default action" equals "$(notice 1 actions | tr -d "[]' ")" "default,Открыть"
stop
check "the run ends with 0" equals "$EXIT_RC" 0

begin_part "first day, restarted: no notice again"
run_at 2026-03-10
check "no notice after the restart" settled 1

begin_part "first day: the limit"
# 30 more: 208400 bytes in all.
traffic 30
check "one more notice comes" wait_for 20 count_is 2
check "... and no other" settled 2
check "it is the limit's, of urgency 2, a new one in this run" \
  equals "$(notice 2 hint:urgency replaces_id)" "$(printf '2\n0')"
stop

begin_part "the next day: a new cycle"
run_at 2026-03-11
check "nothing before the traffic" settled 2
traffic 170
check "the warning comes again" wait_for 20 count_is 3
check "... of urgency 1" equals "$(notice 3 hint:urgency)" 1
traffic 30
check "the limit's notice comes again" wait_for 20 count_is 4
check "... of urgency 2, in the place of the warning of this run" \
  equals "$(notice 4 hint:urgency replaces_id)" "$(printf '2\n%s' "$(notice 3 id)")"
check "... and no other" settled 4
stop
check "the run ends with 0" equals "$EXIT_RC" 0

report "$work/kelvora.log"
