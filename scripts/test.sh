#!/usr/bin/env bash
# Installs what is missing, builds every test in the plain (build/), the
# address and undefined-behaviour sanitizer (build-asan/), and the thread
# sanitizer (build-tsan/) configurations, and runs them with CTest: the
# workflow presets ci, asan and tsan of CMakePresets.json. Tests that need
# root or network namespaces skip with a reason elsewhere; CI runs as root,
# so there they run. All three run whatever the first ones did; the status
# is a failure when any of them failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run test
cd "$top"
# The compiler cache (when ccache is there) serves any clone: paths under the
# clone are taken relative to it, and the build folder's own name is left
# out of what is hashed.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
status=0
for preset in ci asan tsan; do
  start=$SECONDS
  cmake --workflow --preset "$preset" || status=1
  echo "test.sh: the $preset workflow took $((SECONDS - start)) s"
done
exit $status
