#!/usr/bin/env bash
# The path monitor's command line while the path changes under it, in a
# routed topology of network namespaces:
#
#   source 10.53.1.2 -- 10.53.1.1 r1 10.53.4.1 ------------------------------ 10.53.4.2 target
#                                 r1 10.53.2.1 -- 10.53.2.2 r2 10.53.3.1 -- 10.53.3.2 target
#
# The target answers as 10.53.9.9, which r1 reaches either straight (two
# hops) or through r2 (three). r2 can refuse the target's traffic (nftables
# reject, "host unreachable"). Each part changes the network once while a run
# is under way, after the target or r2 has seen a few rounds' probes, and
# then looks at what the run says at its end.
#
# usage: path_change_netns.sh path/to/kelvora_path_cli (the program's --path alone)
set -euo pipefail
kelvora=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip nft mtr
make_work_dir

topology kvc s r1 r2 t
netns_without_ipv6 "$P-s" "$P-r1" "$P-r2" "$P-t"
link s e0 10.53.1.2/24 r1 e0 10.53.1.1/24
link r1 e1 10.53.2.1/24 r2 e0 10.53.2.2/24
link r2 e1 10.53.3.1/24 t e0 10.53.3.2/24
link r1 e2 10.53.4.1/24 t e1 10.53.4.2/24
ns t ip addr add 10.53.9.9/32 dev lo
for n in r1 r2 t; do
  # The target answers by the straight link whichever way the request came.
  ns "$n" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 \
    net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
  for i in e0 e1 e2; do ns "$n" sysctl -qw "net.ipv4.conf.$i.rp_filter=0" 2>/dev/null || true; done
done
ns s ip route add default via 10.53.1.1
ns r2 ip route add default via 10.53.2.1
ns r2 ip route add 10.53.9.9/32 via 10.53.3.2
ns t ip route add default via 10.53.4.1
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"

ns t nft -f - <<'NFT'
table ip kelvora_test {
  counter requests {}
  chain probes { type filter hook input priority filter; icmp type echo-request counter name requests; }
}
NFT
ns r2 nft -f - <<'NFT'
table ip kelvora_test {
  counter refused {}
  chain refuse { type filter hook forward priority filter; }
}
NFT

short() { ns r1 ip route replace 10.53.9.9/32 via 10.53.4.2; }
long() { ns r1 ip route replace 10.53.9.9/32 via 10.53.2.2; }
refuse() {
  ns r2 nft add rule ip kelvora_test refuse ip daddr 10.53.9.9 icmp type echo-request \
    counter name refused reject with icmp type host-unreachable
}
allow() { ns r2 nft flush chain ip kelvora_test refuse; }
packets() { ns "$1" nft list counter ip kelvora_test "$2" | sed -n 's/.*packets \([0-9]*\).*/\1/p'; }
at_least() { [ "$(packets "$1" "$2")" -ge "$(($3 + ${4:-0}))" ]; }

export LC_ALL=C.UTF-8
rounds=40 # four seconds: the change comes in the first and leaves enough rounds after it
ours() { ns s timeout 60 "$kelvora" --path 10.53.9.9 --count $rounds --interval 0.1 --max-hops 6 "$@"; }

# change NODE COUNTER CHANGE: once NODE's COUNTER has grown by ten probes
# since the run began, CHANGE the network.
change() {
  local from
  from=$(packets "$1" "$2")
  wait_for 20 at_least "$1" "$2" "$from" 10 || { echo "no probes came"; return 1; }
  "$3"
}

# field JSON HOP KEY: a value of one hop of a JSON report.
field() { /usr/bin/python3 -c 'import json,sys; h=json.loads(sys.argv[1])["report"]["hubs"][int(sys.argv[2])-1]; print(json.dumps(h[sys.argv[3]]))' "$@"; }
hops() { /usr/bin/python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])["report"]["hubs"]))' "$1"; }
has_host() { /usr/bin/python3 -c 'import json,sys; sys.exit(sys.argv[2] not in {h["host"] for h in json.loads(sys.argv[1])})' "$1" "$2"; }

begin_part "the path grows from two hops to three"
short
ours --json >"$work/grows.json" & mine=$!
ns s timeout 60 mtr -n --json -c $rounds -i 0.1 -G 1 -m 6 10.53.9.9 >"$work/grows-mtr.json" & theirs=$!
change t requests long
status=0; wait $mine || status=$?
wait $theirs
json=$(cat "$work/grows.json")
check "exit 0: the target answered" equals "$status" 0
check "three hops" equals "$(hops "$json")" 3
check "r2 at hop 2" has_host "$(field "$json" 2 hosts)" 10.53.2.2
check "the target at hop 3" has_host "$(field "$json" 3 hosts)" 10.53.9.9
check "as many hops as mtr, whose latest responders are ours" /usr/bin/python3 - "$json" "$(cat "$work/grows-mtr.json")" <<'PY'
import json, sys
ours, theirs = (json.loads(a)["report"]["hubs"] for a in sys.argv[1:3])
assert len(ours) == len(theirs), (ours, theirs)
for a, b in zip(ours, theirs):
    assert b["host"] in {h["host"] for h in a["hosts"]}, (a, b)
PY

begin_part "the last router refuses the target for a while, then lets it through"
long; refuse
status=0; table=$(ours & change r2 refused allow; wait $!) || status=$?
check "exit 0: the target answered" equals "$status" 0
check "no word of an unreachable target" equals "$(grep -c 'недоступен' <<<"$table" || true)" 0
check "the target answers at hop 3" grep -qE '^ *(3 +)?10\.53\.9\.9( |$)' <<<"$table"
check "no hop after it" equals "$(grep -cE '^ *4 ' <<<"$table" || true)" 0

begin_part "the last router starts refusing the target and goes on"
allow; long
status=0; table=$(ours & change t requests refuse; wait $!) || status=$?
check "exit 1: the target stopped answering" equals "$status" 1
check "the refusing router and why, in words" equals "$(sed -n '$p' <<<"$table")" "10.53.2.2: узел недоступен"

report
