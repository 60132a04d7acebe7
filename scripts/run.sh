#!/usr/bin/env bash
# Installs what building and running need, builds Kelvora and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_BENCH=OFF
cmake --build "$top/build" --target kelvora kelvora_help
exec "$top/build/app/kelvora" "$@"
