#!/usr/bin/env bash
# CPU use and peak memory of the program against the reference window, both
# running at once under one Xvfb for the same time, the program in a network
# namespace with N veth links that have addresses (plus loopback). Beside them
# in the same namespace runs the floor of the poll: a stats-only netlink dump
# every 500 ms; the program is also read against the floor plus the window.
#   bench/measure_cpu.sh BUILD_DIR [N=10] [SECONDS=60]
# Needs root (for the namespace). Prints one line per process and the ratios.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
links=${2:-10}
seconds=${3:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/lib/common.sh"
need_root
make_work_dir
ns="kvm-$$"; peers="kvm-$$-p"
netns_add "$ns" "$peers"
{
  for i in $(seq 0 $((links - 1))); do
    echo "link add v$i type veth peer name p$i netns $peers"
    echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev v$i"
    echo "link set v$i up"
  done
} > "$work/batch"
ip -n "$ns" -batch "$work/batch"
start_x_session
prepare_kelvora "$build/app/kelvora"
start_kelvora ip netns exec "$ns"; prog=$pid
"$build/bench/lanmon/reference_window" >/dev/null 2>&1 & ref=$!
at_exit stop_process "$ref"
ip netns exec "$ns" "$build/bench/lanmon/stats_dump_floor" >/dev/null 2>&1 & floor=$!
at_exit stop_process "$floor"
wait_for 60 main_window_of "$prog" >/dev/null || { echo "the program shows no window"; exit 1; }
wait_for 60 visible_window Reference >/dev/null || { echo "the reference window does not show"; exit 1; }
# Start-up is not the steady state: the measurement begins a while after
# both windows are up.
sleep 5
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
p0=$(cpu "$prog"); r0=$(cpu "$ref"); f0=$(cpu "$floor")
# The measurement period itself.
sleep "$seconds"
p1=$(cpu "$prog"); r1=$(cpu "$ref"); f1=$(cpu "$floor")
hz=$(getconf CLK_TCK)
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
pm=$(hwm "$prog"); rm_=$(hwm "$ref")
python3 - "$links" "$seconds" "$hz" "$p0" "$p1" "$r0" "$r1" "$pm" "$rm_" "$f0" "$f1" <<'PY'
import sys
links, secs, hz, p0, p1, r0, r1, pm, rm, f0, f1 = map(float, sys.argv[1:])
pc = (p1 - p0) / hz / secs * 100
rc = (r1 - r0) / hz / secs * 100
fc = (f1 - f0) / hz / secs * 100
print(f"links={int(links)} seconds={int(secs)}")
print(f"kelvora:   cpu {pc:.2f}% of one core, peak memory {pm/1024:.1f} MB")
print(f"reference: cpu {rc:.2f}% of one core, peak memory {rm/1024:.1f} MB")
print(f"floor:     cpu {fc:.2f}% of one core (stats-only dump every 500 ms)")
print(f"ratio: cpu {pc/rc if rc else float('inf'):.2f}x, memory {pm/rm:.2f}x")
print(f"ratio to floor plus reference: cpu {pc/(fc+rc) if fc+rc else float('inf'):.2f}x")
PY
