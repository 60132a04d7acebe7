#!/usr/bin/env bash
# The background path monitor of a desktop that starts before its network's
# name server: the program starts with "path-target" set to a name that does
# not resolve yet (nothing answers on the name server's port); a real name
# server (dnsmasq) comes up after the program's first look-up, and the path's
# metrics file appears once the name is looked up again.
#
#   program 10.55.1.2 -- 10.55.1.1 target and name server
#
# usage: path_target_late_dns.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip nft dnsmasq promtool
make_work_dir

topology kvd s t
netns_without_ipv6 "$P-s" "$P-t"
link s e0 10.55.1.2/24 t e0 10.55.1.1/24
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"
netns_resolv_conf "$P-s" "nameserver 10.55.1.1" "options timeout:1 attempts:1"
# The look-ups that reach the name server's address, answered or not.
ns t nft -f - <<'NFT'
table ip kelvora_test {
  counter lookups {}
  chain dns { type filter hook input priority filter; udp dport 53 counter name lookups; }
}
NFT
lookups() { ns t nft list counter ip kelvora_test lookups | sed -n 's/.*packets \([0-9]*\).*/\1/p'; }
looked_up() { [ "$(lookups)" -ge 1 ]; }

prepare_offscreen_kelvora "$binary"
out=$work/metrics
mkdir -p "$out"
printf '"textfile-dir"="%s"\n"path-target"="tgt.kvd.test"\n' "$out" >"$XDG_CONFIG_HOME/Kelvora.conf"
start_kelvora ip netns exec "$P-s"
prom=$out/kelvora-path.prom

begin_part "a name server that comes after the program"
check "the program looks the name up" wait_for 20 looked_up
# No name server yet: a file would stand for a path nobody measures.
check "no path metrics while the name does not resolve" test ! -e "$prom"
ns t dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --user=root \
  --listen-address=10.55.1.1 --bind-interfaces --pid-file="$work/dnsmasq.pid" \
  --local=/kvd.test/ --host-record=tgt.kvd.test,10.55.1.1 &
at_exit stop_process $!
wait_for 5 udp_listening "$P-t" 10.55.1.1 53 || { echo "dnsmasq did not start"; exit 1; }
# The next look-up comes 5 s after the first, the file at the program's next
# write, 15 s after its start.
check "once the name resolves, the path is monitored and its file written" \
  wait_for 40 grep -q '^kelvora_path_hops{target="tgt.kvd.test"} 1$' "$prom"
check "the target's hop answered, named by its address" \
  grep -qE '^kelvora_path_hop_received_total\{target="tgt.kvd.test",hop="1",host="10.55.1.1"\} [1-9]' "$prom"
check "the target is reachable" grep -qx 'kelvora_path_target_reachable{target="tgt.kvd.test"} 1' "$prom"
check "the file passes promtool" promtool check metrics <"$prom"
check "the log said once that the name is looked up again, or nothing" \
  test "$(grep -c 'looked up again' "$work/kelvora.log" || true)" -le 1

report "$work/kelvora.log"
