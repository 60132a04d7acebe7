#!/usr/bin/env bash
# The metrics file for node_exporter's textfile collector, read by the real
# collector and a real Prometheus server: the program counts traffic in a
# network namespace and writes its file at start, every 15 s and at the end;
# the collector and Prometheus serve what the file says, and the last file
# agrees with the database the program saved. Then a folder the program
# cannot write to: missing at start, later a full disk. The program goes on,
# says so once per spell, leaves the last good file whole and writes again
# once it can.
#
# Three parts, one after the other on one database and one Prometheus
# server, each under its heading:
#   case_writable_folder    a run with a folder it can write to
#   case_killed_run         a run killed after a write, and the next start
#   case_unwritable_folder  a run with a folder it cannot write to
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools prometheus prometheus-node-exporter promtool
make_work_dir

quiet_pair kvm 10.205.0

prepare_offscreen_kelvora "$binary"
db=$work/kelvora.db
log=$work/kelvora.log
out=$work/out
mkdir -p "$out"

# One echo request on the wire: 1000 bytes of data, ICMP, IPv4 and Ethernet
# headers.
frame=1042
traffic() { ip netns exec "$nsb" ping -q -c "$1" -i 0.01 -s 1000 -W 1 10.205.0.1 >/dev/null; }

# --- HTTP and the text format -------------------------------------------------

prom=$test_lib/prometheus_checks.py
free_port() { python3 "$prom" free-port; }
http_get() { python3 "$prom" get "$1"; } # URL
# The samples of the metrics named kelvora_* or node_textfile_scrape_error in
# the text format on stdin, a line each, sorted: `name{labels} value`, the
# value as Python reads and prints the number, so that "2.5e+04" and "25000"
# agree.
samples() { python3 "$prom" samples; }
kelvora_samples() { samples | grep '^kelvora_' || true; }
# value NAME{LABELS}: the value of that sample in samples' output on stdin.
value() { awk -v k="$1" '$1 == k {print $2; found = 1} END {exit !found}'; }
received_in() { samples <"$1" | value 'kelvora_received_bytes_total{address="10.205.0.1"}'; }

# --- node_exporter and Prometheus -----------------------------------------------

textfile=$work/textfile
# node_exporter reads $textfile, Prometheus scrapes it every second; sets
# $exporter and $prometheus_api. Both end at exit.
start_monitoring() {
  local exporter_port prometheus_port
  mkdir "$textfile"
  exporter_port=$(free_port)
  prometheus-node-exporter --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$textfile" --web.listen-address="127.0.0.1:$exporter_port" \
    >"$work/node-exporter.log" 2>&1 &
  at_exit stop_process $!
  exporter=http://127.0.0.1:$exporter_port/metrics

  prometheus_port=$(free_port)
  cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: kelvora
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
EOF
  prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
  at_exit stop_process $!
  prometheus_api=http://127.0.0.1:$prometheus_port/api/v1

  wait_for 30 up "$exporter" || { cat "$work/node-exporter.log"; echo "node_exporter does not answer"; exit 1; }
  wait_for 60 up "$prometheus_api/status/runtimeinfo" ||
    { cat "$work/prometheus.log"; echo "Prometheus does not answer"; exit 1; }
}
up() { http_get "$1" >/dev/null 2>&1; }

served() { http_get "$exporter" | samples; }
exporter_reads_file() {
  local now
  now=$(served) || return 1
  value 'kelvora_received_bytes_total{address="10.205.0.1"}' <<<"$now" >/dev/null &&
    [ "$(value node_textfile_scrape_error <<<"$now")" = 0 ]
}
# Every kelvora_* sample node_exporter serves is the one in the file, and no
# other.
exporter_serves() { [ "$(served | grep '^kelvora_')" = "$(kelvora_samples <"$1")" ]; }
# What Prometheus answers now for a query of one number.
prometheus_value() { python3 "$prom" query "$prometheus_api" "$1"; } # QUERY
prometheus_answers() { [ "$(prometheus_value "$2" 2>/dev/null)" = "$1" ]; } # WANTED QUERY
received_query='kelvora_received_bytes_total{address="10.205.0.1"}'

# --- the files of the program -----------------------------------------------------

# The file's identity: a new one is renamed over the old one at every write.
inode_of() { stat -c %i "$1" 2>/dev/null || echo none; }
replaced() { [ -s "$1" ] && [ "$(inode_of "$1")" != "$2" ]; }
# Every file in the folder but those given.
others_in() { # DIR NAME...
  local dir=$1
  shift
  (cd "$dir" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | grep -vxF -f <(printf '%s\n' "$@") || true)
}
metrics_pass() { promtool check metrics <"$1"; }
# keep FILE COPY: a copy of the file as it is now; an empty one when it is not there.
keep() { cp "$1" "$2" 2>/dev/null || : >"$2"; }

# Every address's all-time sums in the database against the counters in the
# file: the same bytes, the same online seconds to the millisecond, or up to
# SLACK seconds more in the file. Past 50 addresses the file names 50 of them
# and sums the rest under "other".
agrees_with_database() { python3 "$prom" agrees "$db" "$1" "${2:-0}"; } # FILE [SLACK]
# The sum of every address's received bytes in the database.
database_received() { python3 "$prom" database-received "$db"; }
# The received bytes of 10.205.0.1 in the database.
db_received() { python3 "$kelvora_db" totals "$db" 10.205.0.1 | cut -d' ' -f1; }
prometheus_report() {
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/kelvora" --report --prometheus --database "$db"
}

# start_with_args ARG...: the copy in the namespace with these arguments, as
# start_kelvora starts it, under a umask that gives others no access: the
# collector runs as a user of its own and must still read the file.
start_with_args() {
  local mask
  mask=$(umask)
  umask 077
  ip netns exec "$nsa" "$work/kelvora" "$@" >>"$log" 2>&1 &
  pid=$!
  umask "$mask"
  at_exit stop_process "$pid"
}
# Ends the run with SIGTERM; sets EXIT_RC.
end_run() {
  kill -TERM "$pid" 2>/dev/null || true
  wait_exit "$pid"
}

# --- a run with a writable folder ---------------------------------------------------

case_writable_folder() {
  begin_part "a run with a folder it can write to"
  # Two earlier days of this address, one past 4 GiB, and a day each of more
  # addresses than the file names: the file has the all-time sums from its
  # first write on.
  python3 "$prom" write-earlier-days "$db"
  local saved0 file=$textfile/kelvora.prom dead first first_inode rx_after second_received run_received
  local final_received
  saved0=$(db_received)
  # What a run killed in the middle of a write leaves behind.
  dead=$(sh -c 'echo $$')
  echo 'kelvora_received_bytes_total{address="10.205.0.1"} 1' >"$textfile/kelvora.prom.tmp-$dead-1"
  start_with_args --textfile-dir "$textfile"
  check "the program writes its file right after it starts" wait_for 10 test -s "$file"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  first=$out/first.prom
  keep "$file" "$first"
  first_inode=$(inode_of "$file")
  check "the file is readable to all" equals "$(stat -c %a "$file")" 644
  check "the first file passes promtool" metrics_pass "$first"
  # Nothing crossed the link yet; the run's first seconds online may count.
  check "the first file has the database's sums" agrees_with_database "$first" 5
  check "node_exporter serves the received bytes of 10.205.0.1 without a read error" \
    wait_for 10 exporter_reads_file

  traffic 20
  rx_after=$(link_bytes "$nsa" va | cut -d' ' -f1)
  # The next write is 15 s after the first.
  check "the file is written again within 20 s" wait_for 20 replaced "$file" "$first_inode"
  keep "$file" "$out/second.prom"
  check "the later file passes promtool" metrics_pass "$out/second.prom"
  second_received=$(received_in "$out/second.prom" || echo 0)
  # All the link received since the first poll, and no more.
  run_received=$((second_received - saved0))
  check "the later file has the 20 echo requests" \
    test "$run_received" -ge $((20 * frame)) -a "$run_received" -le "$rx_after"
  check "node_exporter serves the later file" \
    wait_for 5 exporter_serves "$file"
  check "Prometheus answers the later figure" wait_for 30 prometheus_answers "$second_received" "$received_query"

  traffic 10
  end_run
  check "the run ends with 0 after SIGTERM" equals "$EXIT_RC" 0
  check "the run saved its traffic in the database" \
    test "$(db_received)" -ge $((saved0 + 30 * frame))
  keep "$file" "$out/last.prom"
  check "the file written at the end passes promtool" metrics_pass "$out/last.prom"
  check "the file written at the end agrees with the saved database" agrees_with_database "$out/last.prom"
  check "the file written at the end is the report's text" \
    equals "$(cat "$out/last.prom")" "$(prometheus_report)"
  check "the file written at the end has the last 10 echo requests" \
    test "$(received_in "$out/last.prom" || echo 0)" -ge $((second_received + 10 * frame))
  check "the file written at the end gives no speed" \
    equals "$(samples <"$out/last.prom" | awk '/^kelvora_receive_speed_bytes_per_second/ && $2 != 0')" ""
  final_received=$(received_in "$out/last.prom" || echo none)
  check "node_exporter serves exactly the last file" \
    wait_for 5 exporter_serves "$out/last.prom"
  check "Prometheus answers the last figure" wait_for 30 prometheus_answers "$final_received" "$received_query"
  check "Prometheus holds 50 addresses and \"other\"" \
    wait_for 10 prometheus_answers 51 'count(kelvora_received_bytes_total)'
  check "Prometheus sums the database's received bytes" \
    wait_for 10 prometheus_answers "$(database_received)" 'sum(kelvora_received_bytes_total)'
  check "no temporary file is left beside the file, not even a killed run's" equals "$(others_in "$textfile" kelvora.prom)" ""
  check "a run that could write warned of nothing" equals "$(grep -i '^kelvora: ' "$log" || true)" ""
}

# --- a run killed after a write, and the next start -------------------------------------

# The killed run's last file counts traffic its database never got. The next
# run's counters must not go below it: Prometheus would take the drop for a
# reset and count the whole total again.
case_killed_run() {
  begin_part "a run killed after a write, and the next start"
  local file=$textfile/kelvora.prom before ahead again
  before=$(inode_of "$file")
  start_with_args --textfile-dir "$textfile"
  check "a later run writes its file right after it starts" wait_for 10 replaced "$file" "$before"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  before=$(inode_of "$file")
  traffic 20
  check "the later run writes its traffic within 20 s" wait_for 20 replaced "$file" "$before"
  ahead=$(received_in "$file" || echo 0)
  kill -KILL "$pid"
  wait_exit "$pid"
  check "the killed run's file counts traffic its database lacks" \
    test "$ahead" -ge $(($(db_received) + 20 * frame))
  before=$(inode_of "$file")
  start_with_args --textfile-dir "$textfile"
  check "the next start writes its file right away" wait_for 10 replaced "$file" "$before"
  keep "$file" "$out/restart.prom"
  check "the next start's file does not go below the killed run's" \
    test "$(received_in "$out/restart.prom" || echo 0)" -ge "$ahead"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  before=$(inode_of "$file")
  traffic 10
  check "the next start writes again within 20 s" wait_for 20 replaced "$file" "$before"
  again=$(received_in "$file" || echo 0)
  check "its later file does not go below the killed run's either" test "$again" -ge "$ahead"
  check "Prometheus answers the later figure after the crash" wait_for 30 prometheus_answers "$again" "$received_query"
  check "Prometheus saw no counter reset in all the runs" \
    prometheus_answers 0 "resets(${received_query}[1h])"
  end_run
  check "the run after the crash ends with 0" equals "$EXIT_RC" 0
  check "its last file does not go below the killed run's" test "$(received_in "$file" || echo 0)" -ge "$ahead"
}

# --- a run with a folder it cannot write to -------------------------------------------

# Root writes anywhere: the folder is missing at first, and later on a full
# disk. The disk is there from the start: a mount made later in this mount
# namespace need not reach the program's, which `ip netns exec` made.
case_unwritable_folder() {
  begin_part "a run with a folder it cannot write to"
  local disk=$work/disk spot good good_inode mark
  mkdir "$disk"
  mount -t tmpfs -o size=64k,mode=755 kelvora-full "$disk"
  at_exit umount -l "$disk"
  spot=$disk/metrics
  # The program's warnings about a write, each with the reason the system
  # gave. (Its warnings start with its name, capitalised as in its window.)
  told() { since_mark | grep -iE '^kelvora: .*(No such file or directory|No space left on device)' || true; }
  # The log of this run alone.
  mark=$(wc -l <"$log")
  since_mark() { tail -n +$((mark + 1)) "$log"; }
  told_count() { told | wc -l; }
  told_at_least() { [ "$(told_count)" -ge "$1" ]; }
  goes_on() { # LINES: running, still the same number of lines told
    process_running "$pid" && [ "$(told_count)" -eq "$1" ]
  }
  unchanged() { # FILE COPY INODE
    [ "$(inode_of "$1")" = "$3" ] && cmp -s "$1" "$2"
  }
  start_with_args --textfile-dir="$spot"
  wait_for 20 polled_once "$pid" || echo "the program made no poll"
  check "a missing folder is told on stderr" wait_for 10 told_at_least 1
  check "the line tells why" eval 'told | grep "No such file or directory" >/dev/null'
  check "the line is the only warning" equals "$(since_mark | grep -ci '^kelvora: ')" 1
  # The retry 15 s after the first try fails the same way, silently.
  check "the program goes on without telling it again" holds_for 16 goes_on 1
  mkdir "$spot"
  local file=$spot/kelvora.prom
  check "the next write, once the folder is there, succeeds" wait_for 20 test -s "$file"
  good=$out/good.prom
  keep "$file" "$good"
  good_inode=$(inode_of "$file")
  check "the file in the new folder passes promtool" metrics_pass "$good"

  dd if=/dev/zero of="$disk/filler" bs=4k >/dev/null 2>&1 || true
  check "a full disk is told on stderr" wait_for 20 told_at_least 2
  check "the second line tells why" eval 'told | tail -n 1 | grep "No space left on device" >/dev/null'
  check "the last good file stays whole on the full disk" unchanged "$file" "$good" "$good_inode"
  check "it still passes promtool" metrics_pass "$file"
  check "the failed write leaves no temporary file" equals "$(others_in "$spot" kelvora.prom)" ""
  check "the program goes on without telling it again while the disk is full" holds_for 16 goes_on 2
  check "the last good file is still whole" unchanged "$file" "$good" "$good_inode"
  traffic 10
  rm "$disk/filler"
  check "the next write after room is made succeeds" wait_for 20 replaced "$file" "$good_inode"
  keep "$file" "$out/recovered.prom"
  check "the file written after the full disk passes promtool" metrics_pass "$out/recovered.prom"
  check "the file written after the full disk has the new traffic" \
    test "$(received_in "$out/recovered.prom" || echo 0)" -ge $(($(received_in "$good" || echo 0) + 10 * frame))
  end_run
  check "the run with the failed writes ends with 0" equals "$EXIT_RC" 0
  check "it told nothing more" equals "$(told_count)" 2
  check "its last file agrees with the saved database" agrees_with_database "$file"
  check "its last file is the report's text" equals "$(cat "$file")" "$(prometheus_report)"
  check "no temporary file is left in the folder" equals "$(others_in "$spot" kelvora.prom)" ""
}

start_monitoring
case_writable_folder
case_killed_run
case_unwritable_folder
report "$log"
