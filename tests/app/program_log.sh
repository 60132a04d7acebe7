#!/usr/bin/env bash
# The program's log as it writes it: one area's debug lines turned on alone
# with QT_LOGGING_RULES come under the area's name while the other areas stay
# quiet; without rules no debug line is written; a warning begins with
# "Kelvora: " either way, and Qt's own messages do not.
#   program_log.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

# The loopback up: 127.0.0.1 is the one address counted.
ns=kelvora-log-$$
netns_add "$ns"
prepare_offscreen_kelvora "$binary"
db=$work/kelvora.db
log=$work/kelvora.log

# run RULES: one run with those logging rules and a metrics folder that does
# not exist (a warning), ended with SIGTERM once it has polled.
run() {
  : >"$log"
  ip netns exec "$ns" env QT_LOGGING_RULES="$1" "$work/kelvora" --textfile-dir "$work/no-such-folder" \
    >>"$log" 2>&1 &
  pid=$!
  at_exit stop_process "$pid"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  wait_for 10 grep -q '^Kelvora: cannot write the metrics file' "$log" || true
  kill -TERM "$pid"
  wait_exit "$pid"
}
warning_lines() { grep -c '^Kelvora: cannot write the metrics file for node_exporter: .*No such file or directory$' "$log" || true; }

run "kelvora.stats.debug=true"
check "the run ends with 0" equals "$EXIT_RC" 0
check "the stats area tells the load under its name" \
  equals "$(grep '^kelvora\.stats: .* loaded: ' "$log")" "kelvora.stats: $db loaded: 0 records"
check "... the address's new record" grep -qE '^kelvora\.stats: a record for 127\.0\.0\.1 on day [0-9]+$' "$log"
check "... and the save at the end" equals "$(grep '^kelvora\.stats: .* saved: ' "$log")" "kelvora.stats: $db saved: 1 records"
check "no other area writes debug lines" equals "$(grep '^kelvora\.' "$log" | grep -v '^kelvora\.stats: ' || true)" ""
check "the warning begins with Kelvora:" equals "$(warning_lines)" 1
# Qt's own messages (offscreen, it warns of the tray) keep Qt's form.
check "... and is the only line under the program's name" equals "$(grep -c '^Kelvora: ' "$log" || true)" 1

run ""
check "without rules the run ends with 0 too" equals "$EXIT_RC" 0
check "... and writes no debug line" equals "$(grep '^kelvora\.' "$log" || true)" ""
check "... but the warning" equals "$(warning_lines)" 1

report "$log"
