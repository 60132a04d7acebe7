#!/usr/bin/env bash
# Whole route traces through a routed topology of network namespaces:
#
#   source 10.51.1.2 -- 10.51.1.1 r1 10.51.2.1 -- 10.51.2.2 r2 10.51.3.1
#     -- 10.51.3.2 r3 10.51.4.1 -- 10.51.4.2 target
#   r3 10.51.7.1 -- slow link -- 10.51.7.2 slow target
#   source's link -- 10.51.1.3 rb 10.51.6.1 -- 10.51.6.2 tb
#
# r2 forwards but sends no reports of its own back to the source; r3 drops
# 10.51.9.0/24 silently, refuses 10.51.10.0/24 (administratively prohibited)
# and r1 has no route to 10.51.8.0/24 (host unreachable). The source's link is
# a bridge in r1 with a second router, rb, on it: r1 routes 10.51.6.0/24 via
# rb back out of the link it came in by, and so redirects the source to rb.
# The slow target's answers are held 300 ms on their way out.
# dnsmasq on r1 serves forward and reverse records. The driver runs in the
# source namespace, whose resolv.conf points at r1. Hop addresses are
# compared with Debian's traceroute on the same topology.
#
# usage: trace_netns.sh path/to/kelvora_trace_cli
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip dnsmasq traceroute setpriv
make_work_dir
chmod 755 "$work"

topology kvt s r1 r2 r3 t rb tb ts
ip -n "$P-r1" link add br0 type bridge
ip -n "$P-r1" addr add 10.51.1.1/24 dev br0
ip -n "$P-r1" link set br0 up
lan_port() { # ns if addr port: a namespace on the source's link
  ip -n "$P-$1" link add "$2" type veth peer name "$4" netns "$P-r1"
  ip -n "$P-$1" addr add "$3" dev "$2"
  ip -n "$P-$1" link set "$2" up
  ip -n "$P-r1" link set "$4" master br0 up
}
lan_port s e0 10.51.1.2/24 p0
lan_port rb e0 10.51.1.3/24 p1
link rb e1 10.51.6.1/24 tb e0 10.51.6.2/24
link r1 e1 10.51.2.1/24 r2 e0 10.51.2.2/24
link r2 e1 10.51.3.1/24 r3 e0 10.51.3.2/24
link r3 e1 10.51.4.1/24 t e0 10.51.4.2/24
# Every report the routers may send goes out, however many traces ask at once.
for n in r1 r2 r3 rb; do ns "$n" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0; done
ns s ip route add default via 10.51.1.1
ns r1 ip route add default via 10.51.2.2
ns r1 ip route add 10.51.6.0/24 via 10.51.1.3
ns r1 ip route add unreachable 10.51.8.0/24
ns r1 sysctl -qw net.ipv4.conf.all.send_redirects=1 net.ipv4.conf.br0.send_redirects=1
ns s sysctl -qw net.ipv4.conf.all.accept_redirects=1 net.ipv4.conf.e0.accept_redirects=1
# The source takes a redirect only to a router whose link address it knows.
pin_neighbours "$P-s" e0 10.51.1.2/24 "$P-rb" e0 10.51.1.3/24
ns rb ip route add default via 10.51.1.1
ns tb ip route add default via 10.51.6.1
ns r2 ip route add 10.51.1.0/24 via 10.51.2.1
ns r2 ip route add default via 10.51.3.2
ns r3 ip route add default via 10.51.3.1
ns r3 ip route add blackhole 10.51.9.0/24
ns r3 ip route add prohibit 10.51.10.0/24
ns t ip route add default via 10.51.4.1

# The slow link: a netem delay on the slow target's side where the kernel has
# netem, otherwise a relay in a namespace of its own that holds the frames
# from that side as long.
if ns ts tc qdisc add dev lo root netem delay 1ms 2>/dev/null; then
  ns ts tc qdisc del dev lo root
  link r3 e2 10.51.7.1/24 ts e0 10.51.7.2/24
  ns ts tc qdisc add dev e0 root netem delay 300ms
else
  echo "no netem in this kernel: the slow link is a relay"
  netns_add "$P-d"
  relay_link "$P-r3" e2 10.51.7.1/24 "$P-ts" e0 10.51.7.2/24 "$P-d" 300
fi
# No address resolution across the slow link: only the echo itself is held.
pin_neighbours "$P-r3" e2 10.51.7.1/24 "$P-ts" e0 10.51.7.2/24
ns ts ip route add default via 10.51.7.1
# r2's own packets towards the source (its time-exceeded reports) are
# dropped; what it forwards is not.
ns r2 ip rule add iif lo to 10.51.1.0/24 blackhole pref 100
# The source lets every group open ICMP datagram sockets unless a case says otherwise.
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"

ip netns exec "$P-r1" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --user=root \
  --listen-address=10.51.1.1 --bind-interfaces --pid-file="$work/dnsmasq.pid" \
  --log-queries --log-facility="$work/dnsmasq.log" \
  --local=/kvt.test/ --local=/51.10.in-addr.arpa/ \
  --host-record=r1.kvt.test,10.51.1.1 \
  --host-record=rb.kvt.test,10.51.1.3 \
  --host-record=tb.kvt.test,10.51.6.2 \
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

check "a mistyped dotted address is refused in words, not sent to DNS" \
  equals "$(trace "${cli[@]}" 999.1.1.1; grep -c '999\.1\.1\.1' "$work/dnsmasq.log")" "== 1
Неверный адрес IPv4: 999.1.1.1
0"

check "a blank before a name reaches the resolver" \
  equals "$(trace "${cli[@]}" ' tgt.kvt.test')" "== 1
Name or service not known"

check "the target 0.0.0.0 sends no probe" \
  equals "$(trace "${cli[@]}" 0.0.0.0)" "== 1
Хост: 0.0.0.0
IP: 0.0.0.0

Трассировка маршрута
Трассировка маршрута завершена"

# "Destination unreachable", whatever its code and whoever sends it, ends the
# trace after that hop's line.
unreachable_run="Хост: 10.51.8.8
IP: 10.51.8.8

Трассировка маршрута
 1. r1.kvt.test [10.51.1.1], N мсек
Трассировка маршрута завершена"
check "a router without a route ends the trace at its hop" \
  equals "$(trace "${cli[@]}" 10.51.8.8)" "== 1
$unreachable_run"

prohibited_run="Хост: 10.51.10.10
IP: 10.51.10.10

Трассировка маршрута
 1. r1.kvt.test [10.51.1.1], N мсек
 2. 10.51.3.2, N мсек
Трассировка маршрута завершена"
check "a router further on that refuses the network ends the trace at its hop" \
  equals "$(trace "${cli[@]}" 10.51.10.10)" "== 1
$prohibited_run"

own_run="Хост: 10.51.1.2
IP: 10.51.1.2

Трассировка маршрута
 1. 10.51.1.2, N мсек
Трассировка маршрута завершена"
check "the machine's own address answers as the first hop" \
  equals "$(trace "${cli[@]}" 10.51.1.2)" "== 1
$own_run"

# r1 forwards the probes of time-to-live 2 back out to rb and redirects the
# source there; the redirect quotes the probe but is no hop.
redirect_run="Хост: tb.kvt.test (tb.kvt.test)
IP: 10.51.6.2

Трассировка маршрута
 1. r1.kvt.test [10.51.1.1], N мсек
 2. rb.kvt.test [10.51.1.3], N мсек
 3. tb.kvt.test [10.51.6.2], N мсек
Трассировка маршрута завершена"
redirected() {
  local route
  route=$(ns s ip route get 10.51.6.2)
  [[ $route == *" via 10.51.1.3 "*"<redirected>"* ]] || { echo "$route"; return 1; }
}
check "a redirecting first router: the trace lists the real routers" \
  equals "$(trace "${cli[@]}" tb.kvt.test)" "== 1
$redirect_run"
check "the source was redirected to rb" redirected
# A new default route has no redirect of the old one.
forget_redirect() { ns s ip route del default && ns s ip route add default via 10.51.1.1 && ! redirected >/dev/null; }

# The slow target's echo replies come 300 ms after the request: with 200 ms
# per attempt every reply is late, and the probe after it must not take it.
# Unanswered: 0, 2 and 4 to 11.
slow_run="Хост: 10.51.7.2
IP: 10.51.7.2

Трассировка маршрута
 1. r1.kvt.test [10.51.1.1], N мсек
 2. 10.51.3.2, N мсек
Превышен интервал ожидания для запроса.
Трассировка маршрута завершена"
check "late answers are taken for no later request" \
  equals "$(trace "${cli[@]}" 10.51.7.2)" "== 1
$slow_run"

# With time enough the same target answers, no sooner than the delay.
hop_ms_at_least() { # output hop ms
  local ms
  ms=$(sed -nE "s/^ *$2\. .*, ([0-9]+) мсек\$/\1/p" <<<"$1")
  [ "${ms:-0}" -ge "$3" ] || { echo "hop $2 took '${ms}' ms"; return 1; }
}
slow=$(ns s "${cli[@]}" --timeout-ms 600 10.51.7.2 || echo "exit status $?")
check "a slow target answers within a longer time-out" \
  equals "$(sed -E 's/, [0-9]+ мсек$/, N мсек/' <<<"$slow")" "== 1
Хост: 10.51.7.2
IP: 10.51.7.2

Трассировка маршрута
 1. r1.kvt.test [10.51.1.1], N мсек
 2. 10.51.3.2, N мсек
 3. 10.51.7.2, N мсек
Трассировка маршрута завершена"
check "its time includes the delay" hop_ms_at_least "$slow" 3 300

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

# check_forged_reports WHAT READY [reply]: r1 answers every request it
# forwards towards 10.51.9.9 with a forged report from 10.51.66.66 that quotes
# the request's identifier and sequence number but another destination: no
# hop of this trace. With "reply", a forged echo reply from 10.51.66.66 with
# the request's identifier and sequence: no answer of the target's either.
# READY names the forger's file in $work.
check_forged_reports() {
  ip netns exec "$P-r1" python3 "$here/forge_reports.py" br0 10.51.9.9 10.51.99.99 10.51.66.66 "$work/$2" ${3:-} &
  local forger=$!
  wait_for 30 test -e "$work/$2" || { echo "the forger did not start"; exit 1; }
  check "$1" equals "$(trace "${cli[@]}" 10.51.9.9)" "== 1
$timeout_run"
  stop_process $forger
}
check_forged_reports "a report about a request to another destination is no answer" forger-ready
check_forged_reports "an echo reply from another host is not the target's" forger-reply-ready reply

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
check "the redirect is forgotten" forget_redirect
check "root without the ping range traces through a raw socket" \
  equals "$(trace "${cli[@]}" tgt.kvt.test tgt.kvt.test 10.51.8.8 10.51.10.10 10.51.1.2 tb.kvt.test 10.51.7.2)" "== 1
$by_name
== 2
$by_name
== 3
$unreachable_run
== 4
$prohibited_run
== 5
$own_run
== 6
$redirect_run
== 7
$slow_run"

check_forged_reports "through a raw socket too, a report about another destination is no answer" forger-ready-raw
check_forged_reports "through a raw socket too, an echo reply from another host is not the target's" \
  forger-reply-ready-raw reply

# Not root.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)
check "not root and refused the ping range: the reason and what allows it" \
  equals "$(trace "${as_nobody[@]}" "${cli[@]}" tgt.kvt.test)" "== 1
Хост: tgt.kvt.test (tgt.kvt.test)
IP: 10.51.4.2

Не удалось открыть ICMP-сокет: Permission denied. Трассировку разрешает
настройка ядра net.ipv4.ping_group_range (группа пользователя должна
входить в её диапазон) или возможность CAP_NET_RAW у программы"

with_net_raw=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all,+net_raw --ambient-caps=+net_raw)
check "not root, refused the ping range, but given CAP_NET_RAW: a raw socket" \
  equals "$(trace "${with_net_raw[@]}" "${cli[@]}" tgt.kvt.test)" "== 1
$by_name"

ns s sysctl -qw net.ipv4.ping_group_range="65534 65534"
check "not root with the ping range allowed" \
  equals "$(trace "${as_nobody[@]}" "${cli[@]}" tgt.kvt.test)" "== 1
$by_name"

report
