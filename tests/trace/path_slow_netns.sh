#!/usr/bin/env bash
# The path monitor's time-out and packet size on the command line, beside
# mtr, through a slow link in network namespaces:
#
#   source 10.54.1.2 -- 10.54.1.1 r1 10.54.2.1 -- 1.5 s slow link -- 10.54.2.2 target
#
# The target's answers take a second and a half: lost with the default
# time-out of a second, answered with --timeout 3 as with mtr's grace time.
#
# usage: path_slow_netns.sh path/to/kelvora_path_cli (the program's --path alone)
set -euo pipefail
kelvora=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip nft mtr
make_work_dir

topology kvs s r1 t d
netns_without_ipv6 "$P-s" "$P-r1" "$P-t" "$P-d"
link s e0 10.54.1.2/24 r1 e0 10.54.1.1/24
relay_link "$P-r1" e1 10.54.2.1/24 "$P-t" e0 10.54.2.2/24 "$P-d" 1500
pin_neighbours "$P-r1" e1 10.54.2.1/24 "$P-t" e0 10.54.2.2/24
ns r1 sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0
ns s ip route add default via 10.54.1.1
ns t ip route add default via 10.54.2.1
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# The requests' sizes as they arrive at r1.
ns r1 nft -f - <<'NFT'
table ip kelvora_test {
  counter default {}
  counter sized {}
  counter other {}
  chain sizes {
    type filter hook prerouting priority filter;
    ip saddr 10.54.1.2 icmp type echo-request ip length 64 counter name default
    ip saddr 10.54.1.2 icmp type echo-request ip length 100 counter name sized
    ip saddr 10.54.1.2 icmp type echo-request ip length != { 64, 100 } counter name other
  }
}
NFT
packets() { ns r1 nft list counter ip kelvora_test "$1" | sed -n 's/.*packets \([0-9]*\).*/\1/p'; }

export LC_ALL=C.UTF-8
field() { /usr/bin/python3 -c 'import json,sys; h=json.loads(sys.argv[1])["report"]["hubs"][int(sys.argv[2])-1]; print(json.dumps(h[sys.argv[3]]))' "$@"; }
ours() { ns s timeout 60 "$kelvora" --path 10.54.2.2 --count 3 --interval 0.2 --max-hops 3 --json "$@"; }

begin_part "a slow path"
status=0; mine=$(ours --timeout 3) || status=$?
check "with --timeout 3: exit 0, the target answered" equals "$status" 0
check "with --timeout 3: no loss at the target" equals "$(field "$mine" 2 Loss%) $(field "$mine" 2 Snt)" "0.0 3"
check "the slow link's second and a half in the target's times" \
  /usr/bin/python3 -c 'import sys; sys.exit(not 1500 <= float(sys.argv[1]) < 3000)' "$(field "$mine" 2 Best)"
theirs=$(ns s timeout 60 mtr -n --json -c 3 -i 0.2 -G 3 -m 3 10.54.2.2)
check "mtr with a grace of 3 s agrees: the same hops, losses and best times within 5 %" \
  /usr/bin/python3 - "$mine" "$theirs" <<'PY'
import json, sys
ours, theirs = (json.loads(a)["report"]["hubs"] for a in sys.argv[1:3])
assert len(ours) == len(theirs), (ours, theirs)
for a, b in zip(ours, theirs):
    assert float(a["Loss%"]) == float(b["Loss%"]), (a, b)
    assert abs(a["Best"] - b["Best"]) <= max(1.0, 0.05 * b["Best"]), (a, b)
PY
status=0; mine=$(ours) || status=$?
check "with the default second: exit 1" equals "$status" 1
check "with the default second: the target's hop lost" equals "$(field "$mine" 2 Loss%)" 100.0

begin_part "the packet size"
psize() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["report"]["mtr"]["psize"])' "$1"; }
# sizes: the requests r1 saw so far, as "64-byte 100-byte other".
sizes() { echo "$(packets default) $(packets sized) $(packets other)"; }
grew() { read -r a b c <<<"$1"; read -r x y z <<<"$2"; echo "$((x > a)) $((y > b)) $((z > c))"; }
before=$(sizes)
mine=$(ns s timeout 60 "$kelvora" --path 10.54.1.1 --count 2 --interval 0.1 --json)
check "by default psize says 64 bytes, and 64-byte requests went" equals "$(psize "$mine") $(grew "$before" "$(sizes)")" "64 1 0 0"
before=$(sizes)
mine=$(ns s timeout 60 "$kelvora" --path 10.54.1.1 --count 2 --interval 0.1 --size 100 --json)
check "with --size 100, psize says 100, and 100-byte requests went" equals "$(psize "$mine") $(grew "$before" "$(sizes)")" "100 0 1 0"

report
