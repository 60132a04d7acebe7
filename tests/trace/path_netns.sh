#!/usr/bin/env bash
# The path monitor's command line through a routed topology of network
# namespaces, beside the classic per-hop tool (mtr) on the same network:
#
#   source 10.52.1.2 -- 10.52.1.1 r1 10.52.2.1 -- 10.52.2.2 ra 10.52.3.1 -- 10.52.3.2 r3
#                                  r1 10.52.5.1 -- 10.52.5.2 rb
#   r3 10.52.4.1 -- slow link -- 10.52.4.2 target
#
# r1 answers every second probe that ends at it (its other time-exceeded
# reports are dropped, as a router limiting its ICMP rate would) and sends
# the probes that leave it with one hop to live to ra and rb in turn: two
# responders at time-to-live 2. r3 sends no time-exceeded reports (a silent
# router) but refuses 10.52.10.0/24 (administratively prohibited); r1 has no
# route to 10.52.8.0/24. The target drops every fourth echo request and its
# answers are held 20 ms on their way out.
#
# usage: path_netns.sh path/to/kelvora_path_cli (the program's --path alone)
set -euo pipefail
kelvora=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip nft mtr setpriv
make_work_dir
chmod 755 "$work"

topology kvp s r1 ra rb r3 t d
netns_without_ipv6 "$P-s" "$P-r1" "$P-ra" "$P-rb" "$P-r3" "$P-t" "$P-d"
link s e0 10.52.1.2/24 r1 e0 10.52.1.1/24
link r1 e1 10.52.2.1/24 ra e0 10.52.2.2/24
link r1 e2 10.52.5.1/24 rb e0 10.52.5.2/24
link ra e1 10.52.3.1/24 r3 e0 10.52.3.2/24
# The slow link: a relay in a namespace of its own holds what the target sends.
relay_link "$P-r3" e1 10.52.4.1/24 "$P-t" e0 10.52.4.2/24 "$P-d" 20
pin_neighbours "$P-r3" e1 10.52.4.1/24 "$P-t" e0 10.52.4.2/24

for n in r1 ra rb r3; do ns "$n" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0; done
ns s ip route add default via 10.52.1.1
ns r1 ip route add default via 10.52.2.2
ns r1 ip route add unreachable 10.52.8.0/24
ns r1 ip route add default via 10.52.5.2 table 101
ns r1 ip rule add fwmark 1 table 101
ns ra ip route add default via 10.52.3.2
ns ra ip route add 10.52.1.0/24 via 10.52.2.1
ns rb ip route add default via 10.52.5.1
ns r3 ip route add default via 10.52.3.1
ns r3 ip route add prohibit 10.52.10.0/24
ns t ip route add default via 10.52.4.1
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"

ns r1 nft -f - <<'NFT'
table ip kelvora_test {
  chain steer {
    type filter hook prerouting priority mangle;
    ip daddr 10.52.4.2 ip protocol icmp ip ttl 2 meta mark set numgen inc mod 2
  }
  chain reports {
    type filter hook output priority filter;
    icmp type time-exceeded numgen inc mod 2 0 drop
  }
}
NFT
ns r3 nft add table ip kelvora_test
ns r3 nft add chain ip kelvora_test reports '{ type filter hook output priority filter; }'
ns r3 nft add rule ip kelvora_test reports icmp type time-exceeded drop
ns t nft add table ip kelvora_test
ns t nft add chain ip kelvora_test probes '{ type filter hook input priority filter; }'
ns t nft add rule ip kelvora_test probes icmp type echo-request numgen inc mod 4 0 drop
netns_resolv_conf "$P-s" "nameserver 127.0.0.1" "options timeout:1 attempts:1"

export LC_ALL=C.UTF-8
rounds=8 # a multiple of every drop's period: both tools see the same losses
ours() { ns s timeout 60 "$kelvora" --path "$1" --count $rounds --interval 0.1 --max-hops "$2" --json; }
theirs() { ns s timeout 60 mtr -n --json -c $rounds -i 0.1 -G 1 -m "$2" "$1"; }

# A sanitizer's build answers late by its own instrumentation: its times are
# not compared.
sanitized=
if ldd "$kelvora" | grep -E 'lib(t|a)san' >/dev/null; then sanitized=yes; fi

# compare OURS THEIRS [avg|sent]: the same hops with the same addresses, equal
# sent and loss; with "avg", the times too: the best within 1 ms or 5 %, and
# each average inside the other's best to worst, give or take 1 ms. A busy
# machine only adds to a time, so the best is what two runs share; their
# averages wander with the load. With "sent", loss is not compared.
compare() {
  local mode=${3:-}
  if [ "$mode" = avg ] && [ -n "$sanitized" ]; then mode=; fi
  /usr/bin/python3 - "$1" "$2" "$mode" <<'PY'
import json, sys
ours, theirs = (json.loads(a)["report"]["hubs"] for a in sys.argv[1:3])
fail = []
def row(h): return int(h["count"]), int(h["Snt"]), float(h["Loss%"])
# mtr names the latest responder of a hop, ours the first and all of them in "hosts".
def hosts(h): return {r["host"] for r in h["hosts"]} or {"???"}
if [int(h["count"]) for h in ours] != [int(h["count"]) for h in theirs]:
    fail.append("hops differ")
for a, b in zip(ours, theirs):
    if b["host"] not in hosts(a):
        fail.append("hop %s: mtr's %s is not among ours" % (a["count"], b["host"]))
for a, b in zip(ours, theirs):
    if (row(a)[1:] if sys.argv[3] != "sent" else row(a)[1]) != (row(b)[1:] if sys.argv[3] != "sent" else row(b)[1]):
        fail.append("hop %s: ours Snt %s Loss %s, mtr Snt %s Loss %s" % (a["count"], a["Snt"], a["Loss%"], b["Snt"], b["Loss%"]))
    if sys.argv[3] == "avg" and b["host"] != "???":
        if abs(a["Best"] - b["Best"]) > max(1.0, 0.05 * b["Best"]):
            fail.append("hop %s: ours Best %s, mtr Best %s" % (a["count"], a["Best"], b["Best"]))
        for x, y in ((a, b), (b, a)):
            if not y["Best"] - 1.0 <= x["Avg"] <= y["Wrst"] + 1.0:
                fail.append("hop %s: ours Avg %s Best %s Wrst %s, mtr Avg %s Best %s Wrst %s"
                            % (a["count"], a["Avg"], a["Best"], a["Wrst"], b["Avg"], b["Best"], b["Wrst"]))
                break
if fail:
    print("\n".join(fail)); print("ours:", json.dumps(ours)); print("mtr: ", json.dumps(theirs)); sys.exit(1)
PY
}

# agrees_with_mtr TARGET HOPS OURS: OURS (our JSON) against mtr's on the same
# target: hops, sent and losses equal, times close. The two tools run one
# after the other through the delay relay, whose 20 ms wander with the
# machine's load: times apart alone are measured again, both tools anew,
# up to three times, while hops, sent and losses must agree every time.
agrees_with_mtr() {
  local mine=$3 theirs_json attempt
  for attempt in 1 2 3; do
    if [ "$attempt" -gt 1 ]; then mine=$(ours "$1" "$2"); fi
    theirs_json=$(theirs "$1" "$2")
    compare "$mine" "$theirs_json" || return 1
    if compare "$mine" "$theirs_json" avg >"$work/avg-apart"; then return 0; fi
  done
  cat "$work/avg-apart"
  return 1
}

# field JSON HOP KEY: a value of one hop of our JSON.
field() { /usr/bin/python3 -c 'import json,sys; h=json.loads(sys.argv[1])["report"]["hubs"][int(sys.argv[2])-1]; print(json.dumps(h[sys.argv[3]]))' "$@"; }

begin_part "to the target"
status=0; mine=$(ours 10.52.4.2 4) || status=$?
check "exit 0: the target answered" equals "$status" 0
check "the same hops, sent and losses as mtr, times close" agrees_with_mtr 10.52.4.2 4 "$mine"
check "r1 answers every second probe" equals "$(field "$mine" 1 Loss%)" 50.0
check "two responders at time-to-live 2, each with its count" \
  equals "$(field "$mine" 2 hosts)" '[{"host": "10.52.2.2", "count": 4}, {"host": "10.52.5.2", "count": 4}]'
check "the silent router" equals "$(field "$mine" 3 host) $(field "$mine" 3 Loss%)" '"???" 100.0'
check "the target: a fourth of the probes lost" equals "$(field "$mine" 4 Loss%) $(field "$mine" 4 Snt)" "25.0 8"
# The tool's own JSON of the same path, with a silent hop, a lossy one and
# two responders at one: a reader as strict as its keys and types are.
theirs 10.52.4.2 4 >"$work/theirs.json"
printf '%s\n' "$mine" >"$work/ours.json"
check "a strict reader made from mtr's own JSON reads ours" \
  /usr/bin/python3 "$here/strict_mtr_reader.py" "$work/theirs.json" "$work/ours.json"
check "the slow link's 20 ms are in the target's times" \
  /usr/bin/python3 -c 'import sys; sys.exit(not float(sys.argv[1]) >= 20)' "$(field "$mine" 4 Best)"

begin_part "unreachable ends"
status=0; mine=$(ours 10.52.10.10 6) || status=$?
check "exit 1: the target did not answer" equals "$status" 1
# The kernel limits the reports of a refusing route to one a second after a
# burst of five, whatever icmp_ratelimit says: a router that answers only
# some probes, and how many depends on the time, so no loss is compared.
check "a router further on refuses: the path ends at its hop, as for mtr" \
  compare "$mine" "$(theirs 10.52.10.10 6)" sent
check "the refusing router's loss is its limit, not the traffic's" \
  /usr/bin/python3 -c 'import json,sys; h=json.loads(sys.argv[1])["report"]["hubs"]; sys.exit(not 0 < h[2]["Loss%"] < 100)' "$mine"
status=0; table=$(ns s "$kelvora" --path 10.52.8.8 --count 2 --interval 0.1) || status=$?
check "a router without a route: its hop, and why, in words" \
  equals "$(sed -n '$p' <<<"$table") $status" "10.52.1.1: узел недоступен 1"

begin_part "the table and CSV"
table=$(ns s "$kelvora" --path 10.52.4.2 --count 4 --interval 0.1 --max-hops 4)
check "the table's columns" equals "$(head -1 <<<"$table" | tr -s ' ')" \
  "№ Узел Потери % Отправлено Последний Средний Лучший Худший Ст. откл."
# The hop's line names the latest responder, which alternates; the other is
# on a line of its own under it.
check "the second responder under its hop" equals \
  "$(sed -n 3,4p <<<"$table" | awk 'NR == 1 {a = $2} NR == 2 && NF == 1 {b = $1} END {print (a < b ? a " " b : b " " a)}')" \
  "10.52.2.2 10.52.5.2"
csv=$(ns s "$kelvora" --path 10.52.4.2 --count 4 --interval 0.1 --max-hops 4 --csv)
# Hop 2 is named by whichever of its two responders answered last.
check "CSV: a header and a line per hop" equals "$(cut -d, -f1,2,4 <<<"$csv" | sed 's/^2,10\.52\.[25]\.2,/2,10.52.2.2 or 10.52.5.2,/')" "count,host,Snt
1,10.52.1.1,4
2,10.52.2.2 or 10.52.5.2,4
3,???,4
4,10.52.4.2,4"

begin_part "rights and mistakes"
status=0; out=$(ns s "$kelvora" --path nosuch.invalid --count 1 2>&1) || status=$?
check "a name that does not resolve: exit 2" equals "$status" 2
status=0; out=$(ns s "$kelvora" --path 10.52.4.2 --count x 2>&1) || status=$?
check "a bad option: exit 2 and one line" equals "$status $out" "2 kelvora: Invalid count 'x': a whole number of rounds, at least 1."
ns s sysctl -qw net.ipv4.ping_group_range="1 0"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)
status=0; out=$(ns s "${as_nobody[@]}" "$kelvora" --path 10.52.4.2 --count 1 2>&1) || status=$?
check "no right to send ICMP: one line that says how to allow it, exit 1" \
  equals "$status $(wc -l <<<"$out") $([[ $out == *net.ipv4.ping_group_range* ]] && echo names-the-setting)" "1 1 names-the-setting"
mine=$(ours 10.52.4.2 4)
check "root without the ping range probes through a raw socket, as mtr" agrees_with_mtr 10.52.4.2 4 "$mine"

report
