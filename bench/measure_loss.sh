#!/usr/bin/env bash
# How much the statistics lose when the program is killed, and when the disk
# is full at its end.
#   bench/measure_loss.sh BUILD_DIR [seconds past the periodic save = 20]
# 1. kill -9: the program counts steady traffic in a namespace for five
#    minutes and the given seconds more, then is killed. The loss is the
#    traffic since the last periodic save, at most the save interval.
# 2. full disk: the database lies on a nearly full tmpfs of a private mount
#    namespace; the program ends in order and its save fails. The loss is
#    what the old file no longer holds: it must be nothing.
# Needs root. Prints one line per case.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
extra=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
ns="kvl-$$"; peer="kvl-$$-p"
work=$(mktemp -d)
cleanup() {
  [ -n "${prog:-}" ] && kill -9 "$prog" 2>/dev/null
  [ -n "${gen:-}" ] && kill "$gen" 2>/dev/null
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns"; ip netns add "$peer"
ip -n "$ns" link add v0 type veth peer name p0 netns "$peer"
ip -n "$ns" addr add 10.72.0.1/24 dev v0; ip -n "$ns" link set v0 up
ip -n "$peer" addr add 10.72.0.2/24 dev p0; ip -n "$peer" link set p0 up

record_sent() { # database -> bytes sent today by 10.72.0.1
  python3 - "$1" <<'PY'
import datetime, struct, sys
data = open(sys.argv[1], 'rb').read()
n, pos = struct.unpack_from('<i', data)[0], 4
today = (datetime.date.today() - datetime.date(1899, 12, 30)).days
for _ in range(n):
    ip, day, dur, mx, mn, rx, tx, m = struct.unpack_from('<4sidiiqqi', data, pos)
    pos += 44 + 4 * max(m, 0)
    if ip == bytes([10, 72, 0, 1]) and day == today:
        print(tx); break
else:
    print(0)
PY
}
link_sent() { ip -n "$ns" -s -j link show v0 | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["stats64"]["tx"]["bytes"])'; }

# --- 1. kill -9 ---------------------------------------------------------------
mkdir -p "$work/run"
cp "$build/app/kelvora" "$work/run/kelvora"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
ip netns exec "$ns" python3 -c "
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
while True:
    s.sendto(b'k' * 1000, ('10.72.0.2', 9)); time.sleep(0.01)" & gen=$!
ip netns exec "$ns" "$work/run/kelvora" >/dev/null 2>&1 & prog=$!
sleep $((300 + extra))
kill -9 "$prog"; wait "$prog" 2>/dev/null || true; prog=
counted=$(link_sent)
kill "$gen"; wait "$gen" 2>/dev/null || true; gen=
saved=$(record_sent "$work/run/kelvora.db")
python3 -c "
c, s = $counted, $saved
print(f'kill -9 after 300+$extra s: counted {c} bytes sent, database holds {s}, lost {c - s} bytes ({(c - s) / c * 100:.1f}% of the run; the last save was at 300 s)')"

# --- 2. full disk -------------------------------------------------------------
python3 "$here/../tests/acceptance/write_fixture_db.py" "$work/fixture.db"
unshare -m bash -s "$build/app/kelvora" "$work/fixture.db" "$ns" <<'INNER'
set -eu
mount --make-rprivate /
disk=$(mktemp -d)
mount -t tmpfs -o size=12m tmpfs "$disk"
cp "$1" "$disk/kelvora"; cp "$2" "$disk/kelvora.db"
before=$(sha256sum < "$disk/kelvora.db")
ip netns exec "$3" "$disk/kelvora" >/dev/null 2>"$disk.err" & p=$!
sleep 3
dd if=/dev/zero of="$disk/fill" bs=64k 2>/dev/null || true
kill -TERM "$p"; wait "$p"; rc=$?
after=$(sha256sum < "$disk/kelvora.db")
left=$(ls "$disk" | grep -v -e '^kelvora$' -e '^kelvora.db$' -e '^fill$' || true)
echo "full disk: exit code $rc; old database $([ "$before" = "$after" ] && echo 'unchanged, nothing lost' || echo CHANGED); files left behind: ${left:-none}"
grep -m1 -i 'kelvora' "$disk.err" | sed 's/^/  reported: /' || true
umount "$disk"
INNER
