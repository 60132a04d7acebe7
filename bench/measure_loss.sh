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
. "$here/../tests/lib/common.sh"
need_root
make_work_dir
ns="kvl-$$"; peer="kvl-$$-p"
netns_add "$ns" "$peer"
veth "$ns" v0 10.72.0.1/24 "$peer" p0 10.72.0.2/24

sent_today() { # database -> bytes sent today by 10.72.0.1
  local received sent
  read -r received sent _ <<<"$(python3 "$kelvora_db" today "$1" 10.72.0.1)" || true
  echo "${sent:-0}"
}
link_sent() { local received sent; read -r received sent <<<"$(link_bytes "$ns" v0)"; echo "$sent"; }

# --- 1. kill -9 ---------------------------------------------------------------
mkdir -p "$work/run"
cp "$build/app/kelvora" "$work/run/kelvora"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
ip netns exec "$ns" python3 -c "
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
while True:
    s.sendto(b'k' * 1000, ('10.72.0.2', 9)); time.sleep(0.01)" & gen=$!
at_exit stop_process "$gen"
ip netns exec "$ns" "$work/run/kelvora" >/dev/null 2>&1 & prog=$!
at_exit stop_process "$prog"
# The time is what is measured: the periodic save at 300 s, then more.
sleep $((300 + extra))
kill -9 "$prog"; wait_exit "$prog"
counted=$(link_sent)
stop_process "$gen"
saved=$(sent_today "$work/run/kelvora.db")
python3 -c "
c, s = $counted, $saved
print(f'kill -9 after 300+$extra s: counted {c} bytes sent, database holds {s}, lost {c - s} bytes ({(c - s) / c * 100:.1f}% of the run; the last save was at 300 s)')"

# --- 2. full disk -------------------------------------------------------------
python3 "$here/../tests/acceptance/write_fixture_db.py" "$work/fixture.db"
unshare -m bash -s "$build/app/kelvora" "$work/fixture.db" "$ns" "$test_lib" <<'INNER'
set -euo pipefail
. "$4/common.sh"
mount --make-rprivate /
disk=$(mktemp -d)
at_exit rm -rf "$disk" "$disk.err"
mount -t tmpfs -o size=12m tmpfs "$disk"
at_exit umount "$disk"
cp "$1" "$disk/kelvora"; cp "$2" "$disk/kelvora.db"
before=$(sha256sum < "$disk/kelvora.db")
ip netns exec "$3" "$disk/kelvora" >/dev/null 2>"$disk.err" & p=$!
at_exit stop_process "$p"
# Past its start, the database loaded, before the disk fills.
wait_for 20 catches_sigterm "$p" || true
dd if=/dev/zero of="$disk/fill" bs=64k 2>/dev/null || true
kill -TERM "$p"; wait_exit "$p"
after=$(sha256sum < "$disk/kelvora.db")
left=$(ls "$disk" | grep -v -e '^kelvora$' -e '^kelvora.db$' -e '^fill$' || true)
echo "full disk: exit code $EXIT_RC; old database $([ "$before" = "$after" ] && echo 'unchanged, nothing lost' || echo CHANGED); files left behind: ${left:-none}"
grep -m1 -i 'kelvora' "$disk.err" | sed 's/^/  reported: /' || true
INNER
