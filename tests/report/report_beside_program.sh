#!/usr/bin/env bash
# The report beside a running program: the program counts traffic in a
# network namespace; a report taken while it runs reads the database of the
# earlier run and disturbs nothing (no window, no single-instance hand-over,
# no file written), and after SIGTERM the report agrees with the database the
# program saved.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

quiet_pair kvr 10.204.0

prepare_offscreen_kelvora "$binary"
db=$work/kelvora.db

traffic() { ip netns exec "$nsb" ping -q -c "$1" -i 0.01 -s 1000 -W 1 10.204.0.1 >/dev/null; }
run_program() { # traffic: a whole run, ended by SIGTERM
  start_kelvora ip netns exec "$nsa"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  traffic "$1"
}
# The report without a display, from the same copy: the database beside it.
report_json() { env -u DISPLAY -u WAYLAND_DISPLAY "$work/kelvora" --report --json --from 2000-01-01 --to 2099-12-31; }
# "received sent" of 10.204.0.1 in the report's JSON on stdin.
json_totals() {
  python3 -c '
import json, sys
rows = [r for r in json.load(sys.stdin)["records"] if r["address"] == "10.204.0.1"]
print(sum(r["received"] for r in rows), sum(r["sent"] for r in rows))'
}
# The report's rows against the saved records, summed per day and address.
agrees_with_database() {
  python3 - "$db" "$1" <<'PY'
import collections, json, sys
from kelvora_db import read, ip_text, DAY0
import datetime
rows = collections.defaultdict(lambda: [0, 0, 0.0, 0])
for r in read(sys.argv[1]):
    row = rows[((DAY0 + datetime.timedelta(days=r.date)).isoformat(), ip_text(r.ip))]
    row[0] += r.received; row[1] += r.sent; row[2] += r.duration; row[3] = max(row[3], r.max_speed)
with open(sys.argv[2]) as f:
    got = {(x['date'], x['address']): [x['received'], x['sent'], x['online_seconds'], x['max_speed']]
           for x in json.load(f)['records']}
want = {k: v for k, v in rows.items()}
if set(got) != set(want):
    sys.exit(f'rows differ: {sorted(got)} against {sorted(want)}')
for k in want:
    g, w = got[k], want[k]
    if g[0] != w[0] or g[1] != w[1] or g[3] != w[3] or abs(g[2] - w[2]) > 1e-6:
        sys.exit(f'{k}: {g} against {w}')
PY
}
# Every file and folder of the program's, with size and time; the test's
# own outputs and the program's log aside.
out=$work/out
mkdir -p "$out"
listing() {
  (cd "$work" && find . -mindepth 1 \( -path ./home -o -path ./out -o -path ./kelvora.log \) -prune -o \
    -printf '%p %s %T@\n' | sort)
}

run_program 20
kill -TERM "$pid"
wait_exit "$pid"
check "the first run ends with 0" equals "$EXIT_RC" 0
check "the first run saved its database" test -s "$db"
saved1=$(python3 "$kelvora_db" totals "$db" 10.204.0.1)

run_program 30
before=$(listing)
check "a report while the program runs exits 0" report_json
report_json >"$out/during.json" 2>"$out/during.err" || true
check "the report during the run gives the saved totals" equals "$(json_totals <"$out/during.json")" "$saved1"
check "the report during the run says nothing on stderr" equals "$(cat "$out/during.err")" ""
check "the report wrote nothing beside the database" equals "$(listing)" "$before"
check "the program still runs after the report" process_running "$pid"
kill -TERM "$pid"
wait_exit "$pid"
check "the second run ends with 0" equals "$EXIT_RC" 0

report_json >"$out/after.json"
check "after SIGTERM the report agrees with the saved database" agrees_with_database "$out/after.json"
check "after SIGTERM the report's totals are the database's" \
  equals "$(json_totals <"$out/after.json")" "$(python3 "$kelvora_db" totals "$db" 10.204.0.1)"
check "the second run's traffic is in the report" test "$(json_totals <"$out/after.json" | cut -d' ' -f1)" -gt "${saved1%% *}"

report "$work/kelvora.log"
