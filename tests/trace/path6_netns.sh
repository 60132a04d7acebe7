#!/usr/bin/env bash
# The path monitor's command line over IPv6, through a routed topology of
# network namespaces, beside mtr -6 on the same network:
#
#   source fd52:1::2 -- fd52:1::1 r1 fd52:2::1 -- fd52:2::2 r2 fd52:3::1 -- fd52:3::2 target
#                                 r1 fd52:4::1 ----------------------------- fd52:4::2 target
#
# The target answers as fd52:9::9 too, which r1 reaches either through r2
# (three hops) or straight (two); it always answers by the straight link. r1
# drops every second time-exceeded report it would send; it has no route to
# fd52:8::/64 and refuses fd52:a::/64 (administratively prohibited). The
# source knows the target's name far.test from its hosts file, with an IPv6
# address alone.
#
# usage: path6_netns.sh path/to/kelvora_path_cli (the program's --path alone)
set -euo pipefail
kelvora=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip nft mtr setpriv
make_work_dir
chmod 755 "$work"

topology kv6 s r1 r2 t
for n in s r1 r2 t; do
  # Addresses usable at once (no duplicate detection), and no router
  # advertisements or solicitations besides what the test sends.
  ns "$n" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 \
    net.ipv6.conf.all.accept_ra=0 net.ipv6.conf.default.accept_ra=0 \
    net.ipv6.conf.all.router_solicitations=0 net.ipv6.conf.default.router_solicitations=0 \
    net.ipv6.icmp.ratelimit=0
done
link s e0 fd52:1::2/64 r1 e0 fd52:1::1/64
link r1 e1 fd52:2::1/64 r2 e0 fd52:2::2/64
link r2 e1 fd52:3::1/64 t e0 fd52:3::2/64
link r1 e2 fd52:4::1/64 t e1 fd52:4::2/64
ns t ip -6 addr add fd52:9::9/128 dev lo
for n in r1 r2; do ns "$n" sysctl -qw net.ipv6.conf.all.forwarding=1; done
ns s ip -6 route add default via fd52:1::1
ns r1 ip -6 route add fd52:3::/64 via fd52:2::2
ns r1 ip -6 route add unreachable fd52:8::/64
ns r1 ip -6 route add prohibit fd52:a::/64
ns r2 ip -6 route add default via fd52:2::1
ns r2 ip -6 route add fd52:9::9/128 via fd52:3::2
ns t ip -6 route add default via fd52:4::1
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"

ns r1 nft -f - <<'NFT'
table ip6 kelvora_test {
  chain reports {
    type filter hook output priority filter;
    icmpv6 type time-exceeded numgen inc mod 2 0 drop
  }
}
NFT
ns t nft -f - <<'NFT'
table ip6 kelvora_test {
  counter requests {}
  chain probes { type filter hook input priority filter; icmpv6 type echo-request counter name requests; }
}
NFT
netns_resolv_conf "$P-s" "nameserver 127.0.0.1" "options timeout:1 attempts:1"
printf '%s\n' "fd52:9::9 far.test" >"/etc/netns/$P-s/hosts"

export LC_ALL=C.UTF-8
rounds=8 # a multiple of r1's period: both tools see the same losses
ours() { ns s timeout 60 "$kelvora" --path "$1" -6 --count $rounds --interval 0.1 --max-hops "$2" --json; }
theirs() { ns s timeout 60 mtr -6 -n --json -c $rounds -i 0.1 -G 1 -m "$2" "$1"; }
sanitized=
if ldd "$kelvora" | grep -E 'lib(t|a)san' >/dev/null; then sanitized=yes; fi

# agrees_with_mtr TARGET HOPS OURS: hops, sent and losses equal to mtr's on
# every try, times close on one of three (the machine's load moves them).
agrees_with_mtr() {
  local mine=$3 theirs_json attempt
  for attempt in 1 2 3; do
    if [ "$attempt" -gt 1 ]; then mine=$(ours "$1" "$2"); fi
    theirs_json=$(theirs "$1" "$2")
    /usr/bin/python3 "$here/mtr_agree.py" "$mine" "$theirs_json" || return 1
    if [ -n "$sanitized" ] || /usr/bin/python3 "$here/mtr_agree.py" "$mine" "$theirs_json" avg >"$work/avg-apart"; then
      return 0
    fi
  done
  cat "$work/avg-apart"
  return 1
}
field() { /usr/bin/python3 -c 'import json,sys; h=json.loads(sys.argv[1])["report"]["hubs"][int(sys.argv[2])-1]; print(json.dumps(h[sys.argv[3]]))' "$@"; }
hops() { /usr/bin/python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])["report"]["hubs"]))' "$1"; }
packets() { ns "$1" nft list counter ip6 kelvora_test "$2" | sed -n 's/.*packets \([0-9]*\).*/\1/p'; }
at_least() { [ "$(packets "$1" "$2")" -ge "$(($3 + ${4:-0}))" ]; }
short() { ns r1 ip -6 route replace fd52:9::9/128 via fd52:4::2; }
long() { ns r1 ip -6 route replace fd52:9::9/128 via fd52:2::2; }

begin_part "a routed IPv6 path beside mtr -6"
status=0; mine=$(ours fd52:3::2 3) || status=$?
check "exit 0: the target answered" equals "$status" 0
check "the same hops, addresses, sent and losses as mtr -6, times close" agrees_with_mtr fd52:3::2 3 "$mine"
check "r1 answers every second probe" equals "$(field "$mine" 1 host) $(field "$mine" 1 Loss%)" '"fd52:1::1" 50.0'
check "the target at hop 3" equals "$(field "$mine" 3 host) $(field "$mine" 3 Loss%)" '"fd52:3::2" 0.0'
theirs fd52:3::2 3 >"$work/theirs.json"
printf '%s\n' "$mine" >"$work/ours.json"
check "a strict reader made from mtr's own JSON reads ours" \
  /usr/bin/python3 "$here/strict_mtr_reader.py" "$work/theirs.json" "$work/ours.json"
psize() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["report"]["mtr"]["psize"])' "$1"; }
check "the JSON's packet size is the IPv6 packet's" equals "$(psize "$mine")" 64
# The smallest IPv6 request is its two headers: 48 bytes, said as sent.
ns t nft add chain ip6 kelvora_test sizes '{ type filter hook input priority filter; }'
ns t nft add rule ip6 kelvora_test sizes icmpv6 type echo-request meta length 48 counter
ns t nft add rule ip6 kelvora_test sizes icmpv6 type echo-request counter
small=$(ns s "$kelvora" --path fd52:3::2 -6 --count 2 --interval 0.1 --max-hops 3 --size 28 --json)
sizes=$(ns t nft list chain ip6 kelvora_test sizes | sed -n 's/.*packets \([0-9]*\).*/\1/p' | tr '\n' ' ')
check "--size below the IPv6 headers sends and says 48 bytes" equals "$(psize "$small") ${sizes% }" "48 2 2"

begin_part "a name with an IPv6 address alone"
long
status=0; table=$(ns s "$kelvora" --path far.test --count 2 --interval 0.1) || status=$?
check "found and probed without -6" equals "$status $(grep -cE '(^| )fd52:9::9( |$)' <<<"$table")" "0 1"
status=0; out=$(ns s "$kelvora" --path far.test -4 --count 1 2>&1) || status=$?
check "-4 asks for an IPv4 address it has not: exit 2" equals "$status" 2

begin_part "the path changes during the run"
short
ns s timeout 60 "$kelvora" --path fd52:9::9 --count 40 --interval 0.1 --max-hops 6 --json >"$work/grows.json" & mine=$!
ns s timeout 60 mtr -6 -n --json -c 40 -i 0.1 -G 1 -m 6 fd52:9::9 >"$work/grows-mtr.json" & theirs_pid=$!
from=$(packets t requests)
wait_for 20 at_least t requests "$from" 10 || { echo "no probes came"; exit 1; }
long
status=0; wait $mine || status=$?
wait $theirs_pid
json=$(cat "$work/grows.json")
check "exit 0: the target answered" equals "$status" 0
check "three hops, r2 at hop 2, the target at hop 3" equals \
  "$(hops "$json") $(field "$json" 2 host) $(field "$json" 3 host)" '3 "fd52:2::2" "fd52:9::9"'
check "as many hops as mtr -6, whose latest responders are ours" /usr/bin/python3 - "$json" "$(cat "$work/grows-mtr.json")" <<'PY'
import json, sys
ours, theirs = (json.loads(a)["report"]["hubs"] for a in sys.argv[1:3])
assert len(ours) == len(theirs), (ours, theirs)
for a, b in zip(ours, theirs):
    assert b["host"] in {h["host"] for h in a["hosts"]}, (a, b)
PY

begin_part "refusals"
status=0; table=$(ns s "$kelvora" --path fd52:8::8 --count 2 --interval 0.1) || status=$?
check "no route at r1: its hop, and why, in words" equals "$(sed -n '$p' <<<"$table") $status" "fd52:1::1: сеть недоступна 1"
status=0; table=$(ns s "$kelvora" --path fd52:a::a --count 2 --interval 0.1) || status=$?
check "refused at r1" equals "$(sed -n '$p' <<<"$table") $status" "fd52:1::1: доступ запрещён администратором 1"

begin_part "rights"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)
status=0; table=$(ns s "${as_nobody[@]}" "$kelvora" --path ::1 --count 2 --interval 0.1) || status=$?
check "::1 as nobody through the datagram socket" equals "$status $(grep -cE '(^| )::1( |$)' <<<"$table")" "0 1"
status=0; mine=$(ns s "${as_nobody[@]}" "$kelvora" --path fd52:3::2 --count $rounds --interval 0.1 --max-hops 3 --json) || status=$?
check "the routed path as nobody: exit 0" equals "$status" 0
check "as nobody, the same hops, sent and losses as mtr -6" agrees_with_mtr fd52:3::2 3 "$mine"
ns s sysctl -qw net.ipv4.ping_group_range="1 0"
status=0; out=$(ns s "${as_nobody[@]}" "$kelvora" --path ::1 --count 1 2>&1) || status=$?
check "no right to send ICMPv6: one line that says how to allow it, exit 1" \
  equals "$status $(wc -l <<<"$out") $([[ $out == *net.ipv4.ping_group_range* ]] && echo names-the-setting)" "1 1 names-the-setting"
mine=$(ours fd52:3::2 3)
check "root without the ping range probes through a raw ICMPv6 socket, as mtr -6" agrees_with_mtr fd52:3::2 3 "$mine"

report
