#!/usr/bin/env bash
# Whole route traces through a routed topology of network namespaces:
#
#   source 10.51.1.2 -- 10.51.1.1 r1 10.51.2.1 -- 10.51.2.2 r2 10.51.3.1
#     -- 10.51.3.2 r3 10.51.4.1 -- 10.51.4.2 target
#
# r2 forwards but sends no reports of its own back to the source; r3 drops
# 10.51.9.0/24 silently. dnsmasq on r1 serves forward and reverse records.
# The driver runs in the source namespace, whose resolv.conf points at r1.
# Hop addresses are compared with Debian's traceroute on the same topology.
#
# usage: trace_netns.sh path/to/kelvora_trace_cli
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
for tool in ip dnsmasq traceroute setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

P="kvt$$r$RANDOM"
make_work_dir
chmod 755 "$work"
ns() { local n=$1; shift; ip netns exec "$P-$n" "$@"; }
link() { veth "$P-$1" "$2" "$3" "$P-$4" "$5" "$6"; } # ns-a if-a addr-a ns-b if-b addr-b

for n in s r1 r2 r3 t; do netns_add "$P-$n"; done
link s e0 10.51.1.2/24 r1 e0 10.51.1.1/24
link r1 e1 10.51.2.1/24 r2 e0 10.51.2.2/24
link r2 e1 10.51.3.1/24 r3 e0 10.51.3.2/24
link r3 e1 10.51.4.1/24 t e0 10.51.4.2/24
for n in r1 r2 r3; do ns "$n" sysctl -qw net.ipv4.ip_forward=1; done
ns s ip route add default via 10.51.1.1
ns r1 ip route add default via 10.51.2.2
ns r2 ip route add 10.51.1.0/24 via 10.51.2.1
ns r2 ip route add default via 10.51.3.2
ns r3 ip route add default via 10.51.3.1
ns r3 ip route add blackhole 10.51.9.0/24
ns t ip route add default via 10.51.4.1
# r2's own packets towards the source (its time-exceeded reports) are
# dropped; what it forwards is not.
ns r2 ip rule add iif lo to 10.51.1.0/24 blackhole pref 100
# The source lets every group open ICMP datagram sockets unless a case says otherwise.
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"

ip netns exec "$P-r1" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --user=root \
  --listen-address=10.51.1.1 --bind-interfaces --pid-file="$work/dnsmasq.pid" \
  --local=/kvt.test/ --local=/51.10.in-addr.arpa/ \
  --host-record=r1.kvt.test,10.51.1.1 \
  --host-record=tgt.kvt.test,10.51.4.2 \
  --host-record=xn--e1afmkfd.kvt.test,10.51.4.2 \
  --cname=alias.kvt.test,tgt.kvt.test \
  --ptr-record=2.3.51.10.in-addr.arpa,"<b>x</b>.kvt.test" &
at_exit stop_process $!
wait_for 5 udp_listening "$P-r1" 10.51.1.1 53 || { echo "dnsmasq did not start"; exit 1; }
netns_resolv_conf "$P-s" "nameserver 10.51.1.1" "options timeout:1 attempts:2"

# The output with the milliseconds, which vary, written as N.
# A driver that fails (a sanitizer's report included) adds its exit status.
trace() { { ns s "$@" || echo "exit status $?"; } | sed -E 's/, [0-9]+ мсек$/, N мсек/'; }

export LC_ALL=C.UTF-8 # the resolver's messages in English, whatever the machine
cli=(timeout 120 "$cli" --timeout-ms 200)

route_to_target=' 1. r1.kvt.test [10.51.1.1], N мсек
 2. 10.51.3.2, N мсек
 3. tgt.kvt.test [10.51.4.2], N мсек
Трассировка маршрута завершена'
by_name="Хост: tgt.kvt.test (tgt.kvt.test)
IP: 10.51.4.2

Трассировка маршрута
$route_to_target"

# r2 stays silent: its probe leaves no gap in the numbering. The reverse
# record of 10.51.3.2 holds markup, which is no valid host name: the system
# resolver refuses it and the hop shows its bare address.
check "a name: reverse names in brackets, silent hop skipped, the target ends the loop" \
  equals "$(trace "${cli[@]}" tgt.kvt.test)" "== 1
$by_name"

check "a dotted address resolves to itself, its reverse name in parentheses" \
  equals "$(trace "${cli[@]}" 10.51.4.2)" "== 1
Хост: 10.51.4.2 (tgt.kvt.test)
IP: 10.51.4.2

Трассировка маршрута
$route_to_target"

check "an alias shows the official name" \
  equals "$(trace "${cli[@]}" alias.kvt.test)" "== 1
$by_name"

check "an international name goes out in ACE form and comes back readable" \
  equals "$(trace "${cli[@]}" пример.kvt.test)" "== 1
Хост: пример.kvt.test (tgt.kvt.test)
IP: 10.51.4.2

Трассировка маршрута
$route_to_target"

check "an unknown name gives exactly one line" \
  equals "$(trace "${cli[@]}" nosuch.kvt.test)" "== 1
Name or service not known"

check "a blank before a name reaches the resolver" \
  equals "$(trace "${cli[@]}" ' tgt.kvt.test')" "== 1
Name or service not known"

check "the target 0.0.0.0 sends no probe" \
  equals "$(trace "${cli[@]}" 0.0.0.0)" "== 1
Хост: 0.0.0.0
IP: 0.0.0.0

Трассировка маршрута
Трассировка маршрута завершена"

# Unanswered: time-to-live 0 (Linux cannot send it), 2 (r2), and 3 to 10
# (r3 drops the network): ten in all, with an answered hop between them.
timeout_run="Хост: 10.51.9.9
IP: 10.51.9.9

Трассировка маршрута
 1. r1.kvt.test [10.51.1.1], N мсек
Превышен интервал ожидания для запроса.
Трассировка маршрута завершена"
check "ten unanswered probes end the trace" \
  equals "$(trace "${cli[@]}" 10.51.9.9)" "== 1
$timeout_run"

check "two traces to the same target at once keep their own answers" \
  equals "$(trace "${cli[@]}" tgt.kvt.test tgt.kvt.test 10.51.9.9)" "== 1
$by_name
== 2
$by_name
== 3
$timeout_run"

# The hop addresses against Debian's traceroute (ICMP echo, as ours).
ours=$(trace "${cli[@]}" tgt.kvt.test | sed -nE 's/^ *[0-9]+\. (.*\[)?([0-9.]+)\]?, N мсек$/\2/p')
theirs=$(ns s traceroute -n -I -q 1 -w 1 -m 8 10.51.4.2 | sed -nE 's/^ *[0-9]+  ([0-9.]+) .*/\1/p' || true)
check "hop addresses as traceroute finds them" equals "$ours" "$theirs"

# Raw socket: root keeps CAP_NET_RAW when the datagram socket is refused.
ns s sysctl -qw net.ipv4.ping_group_range="1 0"
check "root without the ping range traces through a raw socket" \
  equals "$(trace "${cli[@]}" tgt.kvt.test tgt.kvt.test)" "== 1
$by_name
== 2
$by_name"

# Not root.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)
check "not root and refused the ping range: the reason and what allows it" \
  equals "$(trace "${as_nobody[@]}" "${cli[@]}" tgt.kvt.test)" "== 1
Хост: tgt.kvt.test (tgt.kvt.test)
IP: 10.51.4.2

Не удалось открыть ICMP-сокет: Permission denied. Трассировку разрешает настройка ядра net.ipv4.ping_group_range (группа пользователя должна входить в её диапазон) или возможность CAP_NET_RAW у программы"

with_net_raw=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all,+net_raw --ambient-caps=+net_raw)
check "not root, refused the ping range, but given CAP_NET_RAW: a raw socket" \
  equals "$(trace "${with_net_raw[@]}" "${cli[@]}" tgt.kvt.test)" "== 1
$by_name"

ns s sysctl -qw net.ipv4.ping_group_range="65534 65534"
check "not root with the ping range allowed" \
  equals "$(trace "${as_nobody[@]}" "${cli[@]}" tgt.kvt.test)" "== 1
$by_name"

report
