#!/usr/bin/env bash
# Installs what is missing, builds every test in the plain (build/), the
# address and undefined-behaviour sanitizer (build-asan/), and the thread
# sanitizer (build-tsan/) configurations, and runs them with CTest: the
# configure, build and test presets ci, asan and tsan of CMakePresets.json.
# Tests that need root or network namespaces skip with a reason elsewhere;
# CI runs as root, so there they run. All three run whatever the first ones
# did; the status is a failure when any of them failed. At the end it lists
# the tests that took longest, so that one grown slow, or slow only now and
# then, shows.
#
# The three trees are built one after another, each with every core; their
# tests, which mostly wait on programs, links and displays of their own,
# run side by side on a machine of 8 cores or more, one tree after another
# on a smaller one. Each tree's test output is printed whole when it ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run test
cd "$top"
# The compiler cache (when ccache is there) serves any clone: paths under the
# clone are taken relative to it, and the build folder's own name is left
# out of what is hashed.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
presets=(ci asan tsan)
status=0
declare -A built
for preset in "${presets[@]}"; do
  start=$SECONDS
  if cmake --preset "$preset" && cmake --build --preset "$preset"; then
    built[$preset]=1
  else
    status=1
  fi
  echo "test.sh: the $preset build took $((SECONDS - start)) s"
done

log_of() { mkdir -p "$top/build-logs" && echo "$top/build-logs/$1.log"; }
run_tests() { # preset: its tests, their output into its log
  local start=$SECONDS rc=0
  ctest --preset "$1" >"$(log_of "$1")" 2>&1 || rc=$?
  echo "test.sh: the $1 tests took $((SECONDS - start)) s" >>"$(log_of "$1")"
  return $rc
}

declare -A job
for preset in "${presets[@]}"; do
  [ -n "${built[$preset]:-}" ] || continue
  rm -f "$(log_of "$preset")"
  if [ "$(nproc)" -ge 8 ]; then
    run_tests "$preset" &
    job[$preset]=$!
  else
    run_tests "$preset" || status=1
  fi
done
for preset in "${presets[@]}"; do
  [ -n "${built[$preset]:-}" ] || continue
  if [ -n "${job[$preset]:-}" ]; then wait "${job[$preset]}" || status=1; fi
  echo "=== test.sh: the $preset tests ==="
  cat "$(log_of "$preset")"
done

# "N/M Test #K: NAME ....   Passed   12.34 sec" in each log.
echo "=== test.sh: the tests that took longest ==="
for preset in "${presets[@]}"; do
  [ -f "$(log_of "$preset")" ] || continue
  awk -v preset="$preset" '$2 == "Test" && $3 ~ /^#/ && $NF == "sec" {
    outcome = $(NF - 2); sub(/^[.*]*/, "", outcome)
    printf "%9.1f s  %-4s  %s  %s\n", $(NF - 1), preset, $4, outcome
  }' "$(log_of "$preset")"
done | sort -g -r | sed -n 1,15p
exit $status
