#!/usr/bin/env bash
# CPU use and peak memory of the program, in a network namespace with N veth
# links (plus loopback), under an Xvfb of its own. Beside it in the same
# namespace runs the floor of the poll: a stats-only netlink dump every
# 500 ms, the program's tick.
#   bench/measure_cpu.sh BUILD_DIR [N=10] [SECONDS=60] [--with-addresses K] [--tray]
#                        [--pairs] [--runs R]
# --with-addresses K: only the first K links have an address, the layout of a
#   container host (the program lists K rows but reads all N links); without
#   it every link has one.
# --pairs: the N links are N/2 veth pairs inside the program's namespace,
#   both ends up, so that every link has a carrier and an addressed one is
#   listed; without it each link's peer lies in a namespace of its own, down.
# --runs R: the whole measurement R times in a row, each with its own
#   namespace and X server, then the median and range of the per-tick
#   figures and ratios.
# Visible (the default): the program's window is shown, at the same time as
#   the reference window, and the program is read against the reference and
#   against the floor plus the reference.
# --tray: the program starts hidden (its hidden-start setting stored), its
#   icon in a tray host, and nobody looks; it is read against the floor
#   alone, per tick.
# CPU is the time the processes' threads spent on a CPU (schedstat, in
# nanoseconds). Needs root (for the namespace). Prints one line per process
# and the ratios.
set -euo pipefail
usage() {
  echo "usage: $0 BUILD_DIR [N=10] [SECONDS=60] [--with-addresses K] [--tray] [--pairs] [--runs R]" >&2
  exit 2
}

# The batch of a container host's links for `ip -batch`: N/2 veth pairs in
# the namespace, the first K links (both ends of a pair count) with an address.
pairs_batch() { # N K
  local i
  for i in $(seq 0 $(($1 / 2 - 1))); do
    echo "link add v$i type veth peer name p$i"
    if ((2 * i < $2)); then echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev v$i"; fi
    if ((2 * i + 1 < $2)); then echo "addr add 10.$((i / 250)).$((i % 250)).2/24 dev p$i"; fi
    echo "link set v$i up"
    echo "link set p$i up"
  done
}

# Runs this script R times with the other arguments, its output kept, and
# prints the median and range of each per-tick figure and ratio.
measure_repeatedly() { # R ARGS...
  local runs=$1 run out
  shift
  out=$(mktemp)
  for run in $(seq 1 "$runs"); do
    echo "--- run $run of $runs"
    "$0" "$@" | tee -a "$out"
  done
  python3 - "$out" <<'PY'
import re, statistics, sys
text = open(sys.argv[1]).read()
figures = {
    "kelvora us per tick": r"^kelvora: .* ([0-9.]+) us per tick",
    "floor us per tick": r"^floor: .* ([0-9.]+) us per tick",
    "reference cpu %": r"^reference: cpu ([0-9.]+)%",
    "ratio to floor, per tick": r"^ratio to floor, per tick: cpu ([0-9.]+)x",
    "ratio to floor plus reference": r"^ratio to floor plus reference: cpu ([0-9.]+)x",
    "floor back to back, us per dump": r"^floor back to back: ([0-9.]+) us",
    "ratio to back-to-back floor, per tick": r"^ratio to back-to-back floor, per tick: cpu ([0-9.]+)x",
    "ratio to back-to-back floor plus reference": r"^ratio to back-to-back floor plus reference, per tick: cpu ([0-9.]+)x",
}
print("--- summary")
for name, pattern in figures.items():
    values = [float(v) for v in re.findall(pattern, text, re.M)]
    if values:
        print(f"{name}: median {statistics.median(values):.2f}, range {min(values):.2f} to {max(values):.2f}"
              f" ({', '.join(f'{v:.2f}' for v in values)})")
PY
  rm -f "$out"
}

# The floor as a loop of dumps back to back, in the program's namespace:
# the median of 3 runs of 40, in microseconds of CPU per dump. Its caches
# stay warm, as a program woken every 500 ms never has them: the floor
# beside the program is the fair one, this one the strictest.
back_to_back_floor() { # NS BUILD
  local run
  for run in 1 2 3; do
    ip netns exec "$1" "$2/bench/lanmon/stats_dump_floor" --iterations 40
  done | sort -g | sed -n 2p
}

positional=()
addressed=
tray=false
pairs=false
runs=
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --with-addresses) [ $# -ge 2 ] || usage; addressed=$2; shift ;;
    --tray) tray=true ;;
    --pairs) pairs=true ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift ;;
    -*) usage ;;
    *) positional+=("$1") ;;
  esac
  shift
done
((${#positional[@]} >= 1 && ${#positional[@]} <= 3)) || usage
build=$(cd "${positional[0]}" && pwd)
links=${positional[1]:-10}
seconds=${positional[2]:-60}
addressed=${addressed:-$links}
[[ $links =~ ^[0-9]+$ && $seconds =~ ^[0-9]+$ && $addressed =~ ^[0-9]+$ ]] || usage
((addressed <= links)) || { echo "--with-addresses $addressed: more than the $links links" >&2; exit 2; }
if $pairs && ((links % 2)); then echo "--pairs: $links links make no whole pairs" >&2; exit 2; fi
if [ -n "$runs" ]; then
  [[ $runs =~ ^[1-9][0-9]*$ ]] || usage
  rest=()
  skip=false
  for a in "${args[@]}"; do
    if $skip; then skip=false; continue; fi
    if [ "$a" = --runs ]; then skip=true; continue; fi
    rest+=("$a")
  done
  measure_repeatedly "$runs" "${rest[@]}"
  exit 0
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/lib/common.sh"
need_root
make_work_dir
ns="kvm-$$"; peers="kvm-$$-p"
netns_add "$ns" "$peers"
if $pairs; then
  pairs_batch "$links" "$addressed" > "$work/batch"
else
  for i in $(seq 0 $((links - 1))); do
    echo "link add v$i type veth peer name p$i netns $peers"
    if ((i < addressed)); then echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev v$i"; fi
    echo "link set v$i up"
  done > "$work/batch"
fi
ip -n "$ns" -batch "$work/batch"
if $tray; then start_x_session --tray; else start_x_session; fi
prepare_kelvora "$build/app/kelvora"
if $tray; then printf '"hide"="yes"\n' >"$XDG_CONFIG_HOME/Kelvora.conf"; fi
start_kelvora ip netns exec "$ns"; prog=$pid
ref=
if ! $tray; then
  "$build/bench/lanmon/reference_window" >/dev/null 2>&1 & ref=$!
  at_exit stop_process "$ref"
fi
ip netns exec "$ns" "$build/bench/lanmon/stats_dump_floor" >/dev/null 2>&1 & floor=$!
at_exit stop_process "$floor"
win=$(wait_for 60 main_window_of "$prog") || { echo "the program shows no window"; exit 1; }
if $tray; then
  wait_for 20 tray_icon_embedded "$prog" || { echo "the tray icon is not embedded"; exit 1; }
  wait_for 20 is_gone "$win" || { echo "the program does not hide at start"; exit 1; }
else
  wait_for 60 visible_window Reference >/dev/null || { echo "the reference window does not show"; exit 1; }
fi
# Start-up is not the steady state: the measurement begins a while after
# the program is up.
sleep 5
# Nanoseconds on a CPU, summed over the threads alive.
cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d\n", ns}'; }
p0=$(cpu "$prog"); f0=$(cpu "$floor"); r0=0; [ -n "$ref" ] && r0=$(cpu "$ref")
# The measurement period itself.
sleep "$seconds"
p1=$(cpu "$prog"); f1=$(cpu "$floor"); r1=0; [ -n "$ref" ] && r1=$(cpu "$ref")
if $tray && ! is_gone "$win"; then echo "the program's window showed during the measurement"; exit 1; fi
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
b2b=$(back_to_back_floor "$ns" "$build")
pm=$(hwm "$prog"); rm_=0; [ -n "$ref" ] && rm_=$(hwm "$ref")
mode=visible; $tray && mode=tray
python3 - "$mode" "$links" "$addressed" "$seconds" "$p0" "$p1" "$r0" "$r1" "$pm" "$rm_" "$f0" "$f1" "$b2b" <<'PY'
import sys
mode = sys.argv[1]
links, addressed, secs, p0, p1, r0, r1, pm, rm, f0, f1, b2b = map(float, sys.argv[2:])
ticks = secs * 2  # one every 500 ms, the program's and the floor's
pc = (p1 - p0) / 1e9 / secs * 100
rc = (r1 - r0) / 1e9 / secs * 100
fc = (f1 - f0) / 1e9 / secs * 100
pt = (p1 - p0) / 1e3 / ticks
ft = (f1 - f0) / 1e3 / ticks
inf = float('inf')
print(f"mode={mode} links={int(links)} with-addresses={int(addressed)} seconds={int(secs)}")
print(f"kelvora:   cpu {pc:.2f}% of one core, {pt:.0f} us per tick, peak memory {pm/1024:.1f} MB")
if mode == "visible":
    print(f"reference: cpu {rc:.2f}% of one core, peak memory {rm/1024:.1f} MB")
print(f"floor:     cpu {fc:.2f}% of one core, {ft:.0f} us per tick (stats-only dump every 500 ms)")
print(f"floor back to back: {b2b:.0f} us per dump (median of 3 runs of 40)")
if mode == "visible":
    print(f"ratio: cpu {pc/rc if rc else inf:.2f}x, memory {pm/rm:.2f}x")
    print(f"ratio to floor plus reference: cpu {pc/(fc+rc) if fc+rc else inf:.2f}x")
    rt = (r1 - r0) / 1e3 / ticks
    print(f"ratio to back-to-back floor plus reference, per tick: cpu {pt/(b2b+rt) if b2b+rt else inf:.2f}x")
else:
    print(f"ratio to floor, per tick: cpu {pt/ft if ft else inf:.2f}x")
    print(f"ratio to back-to-back floor, per tick: cpu {pt/b2b if b2b else inf:.2f}x")
PY
