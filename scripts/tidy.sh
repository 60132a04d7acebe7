#!/bin/bash
# clang-tidy over the project's own sources with .clang-tidy's checks, from
# the dev tree's compile commands (cmake --preset dev builds it). Prints the
# findings and fails when there are any. Slow (a few minutes): not part of
# the test command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-dev}
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json (cmake --preset dev)" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$top/(app|appd|bench|lanmon|platform|report|run|stats|tests|trace)/" >"$log" 2>&1 || true
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E ': (warning|error): ' | grep -v "^$build/" | sort -u || true)
if [ -n "$findings" ]; then
    echo "$findings"
    echo "tidy: $(echo "$findings" | wc -l) findings"
    exit 1
fi
echo "tidy: clean"
