#!/usr/bin/env bash
# The program with its window shown on the connections page and a thousand
# rows in it (every link in the namespace has an address), against the
# stats-only dump plus the reference window: bench/measure_cpu.sh's visible
# case, run several times, each run with its own floor and reference beside
# the program.
#   bench/measure_rows.sh BUILD_DIR [RUNS=3] [LINKS=1000] [SECONDS=30]
# Prints each run's figures, then the medians and ranges of the program's
# CPU per tick and of its ratio to the floor plus the reference.
set -euo pipefail
usage() { echo "usage: $0 BUILD_DIR [RUNS=3] [LINKS=1000] [SECONDS=30]" >&2; exit 2; }
(($# >= 1 && $# <= 4)) || usage
build=$1
runs=${2:-3}
links=${3:-1000}
seconds=${4:-30}
[[ $runs =~ ^[0-9]+$ && $links =~ ^[0-9]+$ && $seconds =~ ^[0-9]+$ ]] || usage
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((r = 1; r <= runs; r++)); do
  echo "--- run $r"
  "$here/measure_cpu.sh" "$build" "$links" "$seconds" | tee -a "$out"
done
python3 - "$out" <<'PY'
import re, statistics, sys
text = open(sys.argv[1]).read()
def values(pattern):
    return [float(x) for x in re.findall(pattern, text)]
series = [
    ("kelvora, us per tick", values(r"kelvora:.* ([0-9.]+) us per tick")),
    ("floor, us per tick", values(r"floor:.* ([0-9.]+) us per tick")),
    ("reference, % of one core", values(r"reference: cpu ([0-9.]+)%")),
    ("ratio to floor plus reference", values(r"ratio to floor plus reference: cpu ([0-9.]+)x")),
]
for name, v in series:
    if v:
        print(f"{name}: median {statistics.median(v):.2f}, range {min(v):.2f}-{max(v):.2f} ({len(v)} runs)")
PY
