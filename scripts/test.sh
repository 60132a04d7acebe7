#!/usr/bin/env bash
# Installs what is missing, builds every test in the plain, the address and
# undefined-behaviour sanitizer, and the thread sanitizer configurations, and
# runs them with CTest. Tests that need root or network namespaces skip with a
# reason elsewhere; CI runs as root, so there they run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run test
jobs=$(nproc)

build() { # dir, extra cmake arguments...; $target, when set: build only that
  local dir=$1; shift
  cmake -S "$top" -B "$top/$dir" -G Ninja -DKELVORA_BUILD_TESTS=ON -DKELVORA_WERROR=ON "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs" ${target:+--target "$target"}
}

status=0
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_BUILD_BENCH=ON -DKELVORA_BUILD_GUI=ON
(cd "$top/build" && ctest --output-on-failure --timeout 600) || status=1

build build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=address,undefined -DKELVORA_BUILD_BENCH=OFF
lsan=""
[ -f "$top/tests/lsan.supp" ] && lsan="suppressions=$top/tests/lsan.supp"
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="$lsan" UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure --timeout 600 -LE 'nosan') || status=1

# The trace engine runs probes on threads of their own, and the address
# page's memo is fed from them. The GUI is configured for that page's test,
# but only the tests labelled tsan are built.
target=kelvora_threaded_tests build build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=thread \
  -DKELVORA_BUILD_BENCH=OFF -DKELVORA_BUILD_GUI=ON
(cd "$top/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --timeout 600 -L 'tsan') || status=1

exit $status
