#!/usr/bin/env bash
# What "everything" sums, on a host made of real links in network
# namespaces: loopback; an uplink veth (up0) with the default route to an
# "ISP" namespace; a bridge (br0) with a veth to a "container" namespace; and
# an OpenVPN tunnel (tun0, static key) to the ISP over the uplink, with both
# halves of the address space through it as redirect-gateway sets them.
# Known amounts cross each; then
#  - the tray tooltip's totals are the uplink's kernel counters within one
#    poll: the tunnel's bytes once, encrypted, and nothing of loopback or the
#    container;
#  - a cap without addresses counts the same; "links": "all" the old sum of
#    every link; "interfaces": ["up0"] follows up0 when its address changes.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
command -v openvpn >/dev/null || { echo "SKIP: no openvpn"; exit 77; }
make_work_dir

tag=$$-$RANDOM
host=kvu-h-$tag isp=kvu-i-$tag ctr=kvu-c-$tag
netns_add "$host" "$isp" "$ctr"
netns_without_ipv6 "$host" "$isp" "$ctr"
veth "$host" up0 10.215.0.2/24 "$isp" isp0 10.215.0.1/24
pin_neighbours "$host" up0 10.215.0.2/24 "$isp" isp0 10.215.0.1/24
ip -n "$host" route add default via 10.215.0.1 dev up0
# No multicast on the bridge: its IGMP reports would come when they like,
# after the program's end too.
ip -n "$host" link add br0 type bridge
ip -n "$host" link set br0 multicast off
ip -n "$host" addr add 10.216.0.1/24 dev br0
ip -n "$host" link add ctv type veth peer name ct0 netns "$ctr"
ip -n "$host" link set ctv master br0
ip -n "$host" link set br0 up
ip -n "$host" link set ctv up
ip -n "$ctr" addr add 10.216.0.2/24 dev ct0
ip -n "$ctr" link set ct0 up
ip -n "$ctr" route add default via 10.216.0.1
# No ARP exchange of its own on the bridge either, after the program has gone.
pin_neighbours "$host" br0 10.216.0.1/24 "$ctr" ct0 10.216.0.2/24

# The tunnel: a static key, point to point, no pings of its own.
openvpn --genkey secret "$work/vpn.key" 2>/dev/null
vpn() { # NS ARGS...: openvpn in the background, its log and pid in $work
  local ns=$1 name=$2
  shift 2
  ip netns exec "$ns" openvpn --dev tun0 --dev-type tun --secret "$work/vpn.key" --cipher AES-256-CBC \
    --proto udp --verb 1 --log "$work/vpn-$name.log" --writepid "$work/vpn-$name.pid" --daemon "$@"
  wait_for 10 test -s "$work/vpn-$name.pid"
  at_exit kill "$(cat "$work/vpn-$name.pid")"
}
vpn "$isp" server --ifconfig 10.217.0.1 10.217.0.2 --local 10.215.0.1 --lport 1194
vpn "$host" client --ifconfig 10.217.0.2 10.217.0.1 --remote 10.215.0.1 1194 --nobind
check "the tunnel carries traffic" wait_for 20 ip netns exec "$host" ping -c 1 -W 1 10.217.0.1
ip -n "$host" route add 0.0.0.0/1 dev tun0
ip -n "$host" route add 128.0.0.0/1 dev tun0

prepare_offscreen_kelvora "$binary"
export LC_ALL=C.UTF-8 QT_LOGGING_RULES="kelvora.tray.debug=true"
db=$work/kelvora.db
cat >"$XDG_CONFIG_HOME/Kelvora.quotas.json" <<'JSON'
{"quotas": [
  {"name": "Счёт", "direction": "total", "limit_bytes": 1099511627776, "period": "day"},
  {"name": "Всё подряд", "links": "all", "direction": "total", "limit_bytes": 1099511627776, "period": "day"},
  {"name": "Провод", "interfaces": ["up0"], "direction": "total", "limit_bytes": 1099511627776, "period": "day"}
]}
JSON

links="lo up0 tun0 br0"
declare -A base
for l in $links; do base[$l]=$(first_run_base "$host" "$l"); done
start_kelvora ip netns exec "$host"
check "the program has polled" wait_for 20 polled_once "$pid"

# ping_to ADDRESS COUNT: echo requests of 8000 data bytes and their replies.
ping_to() { ip netns exec "$host" ping -q -c "$2" -i 0.002 -s 8000 -W 1 "$1" >/dev/null || echo "replies to $1 lost"; }
ping_to 10.215.0.1 500 # about 4 MB each way, plain over the uplink
ping_to 10.217.0.1 250 # 2 MB through the tunnel, and so once more, encrypted, over the uplink
ping_to 10.216.0.2 375 # 3 MB to the container
ping_to 127.0.0.1 125  # 1 MB on loopback

# "received sent" a link moved since the program's start.
moved() { minus "$(link_bytes "$host" "$1")" "${base[$1]}"; }
sum() { # "R S" pairs: their sums
  local r=0 s=0 a b
  while read -r a b; do r=$((r + a)) s=$((s + b)); done
  echo "$r $s"
}
tooltip() { sed -n 's/^kelvora\.tray: tooltip: //p' "$work/kelvora.log" | tail -n 1; }
size() { # BYTES: as the program writes a size
  python3 - "$1" <<'PY'
import sys
from decimal import Decimal, ROUND_HALF_UP
n = int(sys.argv[1])
if n < 1024:
    print(f"{n} b")
else:
    for unit, scale in (("Kb", 1024), ("Mb", 1048576), ("Gb", 1073741824)):
        if n < scale * 1024 or unit == "Gb":
            print(str(Decimal(n / scale).quantize(Decimal("0.01"), ROUND_HALF_UP)) + " " + unit)
            break
PY
}
tooltip_counts() { # "R S": the tooltip's totals are those bytes
  local r s
  read -r r s <<<"$1"
  [[ $(tooltip) == *"Получено за сегодня: $(size "$r") | Отправлено за сегодня: $(size "$s") |"* ]]
}
cap_counts() { # RULE "R S": the tooltip's line of the cap shows those bytes
  local r s
  read -r r s <<<"$2"
  [[ $(tooltip) == *"| $1: $(size $((r + s))) из "* ]]
}
uplink=$(moved up0)
everything=$(for l in $links; do moved "$l"; done | sum)
check "the tooltip's totals are the uplink's counters within one poll" wait_for 5 tooltip_counts "$uplink"
check "... and so does the cap over everything, live" wait_for 5 cap_counts Счёт "$uplink"
check "... and the cap over all links the old sum, live" wait_for 5 cap_counts "Всё подряд" "$everything"
echo "figures: tooltip $(tooltip)"
for l in $links; do echo "figures: $l moved $(moved "$l") (received sent)"; done

# up0 gets another address, as DHCP may give it: the rule naming it follows.
ip -n "$host" addr del 10.215.0.2/24 dev up0
ip -n "$host" addr add 10.215.0.3/24 dev up0
ip -n "$host" route replace default via 10.215.0.1 dev up0
ip -n "$isp" neigh replace 10.215.0.3 lladdr "$(mac_of "$host" up0)" dev isp0 nud permanent
check "the program ticks with the new address" wait_ticks "$pid"
ping_to 10.215.0.1 100
kill -TERM "$pid"
wait_exit "$pid"
check "SIGTERM ends the run with 0" equals "$EXIT_RC" 0

uplink=$(moved up0)
everything=$(for l in $links; do moved "$l"; done | sum)
used() { # RULE: the cap's bytes as the report tells them
  "$work/kelvora" --report --quota --database "$db" --json | python3 -c '
import json, sys
print(next(q["used_bytes"] for q in json.load(sys.stdin)["quotas"] if q["name"] == sys.argv[1]))' "$1"
}
total() { read -r r s <<<"$1"; echo $((r + s)); }
check "the cap over everything counts the uplink's counters" equals "$(used Счёт)" "$(total "$uplink")"
# The old sum: every address's records. (Against the links' counters it
# would race the kernel's own late packets on the bridge, such as an ICMP
# error for a fragment lost in the container, long after the traffic.)
records=$(for a in 127.0.0.1 10.215.0.2 10.215.0.3 10.217.0.2 10.216.0.1; do
  python3 "$kelvora_db" totals "$db" "$a"
done | sum)
check "\"links\": \"all\" is the old sum of every address" equals "$(used 'Всё подряд')" "$(total "$records")"
check "... and it is far above the uplink's" test "$(used 'Всё подряд')" -gt $(($(total "$uplink") + 10000000))
check "\"interfaces\" follows up0 over its two addresses" equals "$(used Провод)" "$(total "$uplink")"
check "the side file names the roles of the day" \
  grep -q " 10.217.0.2 tunnel tun0$" "$work/kelvora.links"
for a in 127.0.0.1 10.215.0.2 10.215.0.3 10.217.0.2 10.216.0.1; do
  echo "figures: records of $a: $(python3 "$kelvora_db" totals "$db" "$a" 2>&1 || true)"
done
echo "figures: all links' counters moved $everything"
echo "figures: cap over everything $(used Счёт), links all $(used 'Всё подряд'), interfaces up0 $(used Провод)"
report "$work/kelvora.log"
