#!/usr/bin/env bash
# What kelvora-appd's programs cost a transfer: TCP streams over a veth
# between two namespaces, in rounds that alternate between the programs
# detached and attached (the service running), in the same run. Prints each
# round's throughput and the CPU seconds of the sender and receiver per
# gigabyte, then the medians and the ratios of attached to detached.
#   bench/measure_appd.sh BUILD_DIR [SECONDS=3] [ROUNDS=5] [--no-offload]
# --no-offload: segmentation offloads off on the link, so that the programs
# run for every 1500-byte packet instead of once for up to 64 KB: their
# worst case.
# Needs root (namespaces, the programs at the cgroup root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/lib/common.sh"
need_root
build=$(cd "$1" && pwd)
seconds=${2:-3}
rounds=${3:-5}
offload=${4:-}
appd=$build/appd/kelvora-appd
stream=$here/appd/appd_stream.py
make_work_dir
quiet_pair kvbench 10.45.1
if [ "$offload" = --no-offload ]; then
  ip netns exec "$nsa" ethtool -K va tso off gso off gro off >/dev/null
  ip netns exec "$nsb" ethtool -K vb tso off gso off gro off >/dev/null
fi

round() { # ATTACHED
  local port=$((6000 + RANDOM % 1000)) sink_out=$work/sink.out send_out=$work/send.out pid
  rm -f "$work/ready"
  ip netns exec "$nsb" python3 "$stream" sink "$port" "$work/ready" >"$sink_out" &
  pid=$!
  wait_for 10 test -e "$work/ready"
  ip netns exec "$nsa" python3 "$stream" send 10.45.1.2 "$port" "$seconds" >"$send_out"
  wait "$pid"
  python3 - "$1" "$send_out" "$sink_out" <<'PY'
import sys
attached = sys.argv[1]
sent, send_cpu, elapsed = open(sys.argv[2]).read().split()
received, sink_cpu = open(sys.argv[3]).read().split()
gb = int(received) / 1e9
print("round %s %.3f Gbit/s %.3f cpu-s/GB" % (attached, int(received) * 8 / float(elapsed) / 1e9,
                                            (float(send_cpu) + float(sink_cpu)) / gb))
PY
}

results=$work/results
attached_round() {
  "$appd" --socket "$work/appd.sock" >"$work/appd.log" 2>&1 &
  appd_pid=$!
  wait_for 20 test -S "$work/appd.sock" || { cat "$work/appd.log"; exit 1; }
  round attached | tee -a "$results"
  kill "$appd_pid"
  wait "$appd_pid" || true
}
# Each order half of the time: neither kind always comes first.
for r in $(seq 1 "$rounds"); do
  if ((r % 2)); then
    round detached | tee -a "$results"
    attached_round
  else
    attached_round
    round detached | tee -a "$results"
  fi
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
def median(kind, field):
    return statistics.median(float(r[field]) for r in rows if r[1] == kind)
for kind in ("detached", "attached"):
    print("%-9s median %.3f Gbit/s, %.3f cpu-s/GB" % (kind, median(kind, 2), median(kind, 4)))
print("throughput attached/detached: %.3f" % (median("attached", 2) / median("detached", 2)))
print("CPU per GB attached/detached: %.3f" % (median("attached", 4) / median("detached", 4)))
PY
