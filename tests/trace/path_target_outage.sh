#!/usr/bin/env bash
# The connection watch of the background path monitor: the program watches
# "path-target" through a router; the router drops the target's traffic
# (nftables) for a while and lets it through again. The outage is logged
# when it begins, with the router as the farthest hop that still answers, and
# when it ends, and kelvora-path.prom counts it.
#
#   program 10.57.1.2 -- 10.57.1.1 router 10.57.2.1 -- 10.57.2.2 target
#
# usage: path_target_outage.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
need_tools ip nft promtool
make_work_dir

topology kvo s r t
netns_without_ipv6 "$P-s" "$P-r" "$P-t"
link s e0 10.57.1.2/24 r e0 10.57.1.1/24
link r e1 10.57.2.1/24 t e0 10.57.2.2/24
ns r sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0
ns s ip route add default via 10.57.1.1
ns t ip route add default via 10.57.2.1
ns s sysctl -qw net.ipv4.ping_group_range="0 2147483647"
ns r nft -f - <<'NFT'
table ip kelvora_test {
  chain cut { type filter hook forward priority filter; }
}
NFT

prepare_offscreen_kelvora "$binary"
out=$work/metrics
mkdir -p "$out"
printf '"textfile-dir"="%s"\n"path-target"="10.57.2.2"\n' "$out" >"$XDG_CONFIG_HOME/Kelvora.conf"
start_kelvora ip netns exec "$P-s"
prom=$out/kelvora-path.prom
log=$work/kelvora.log
series='kelvora_path_outages_total{target="10.57.2.2"}'

begin_part "a target that answers"
check "the file counts no outage" wait_for 40 grep -qx "$series 0" "$prom"
check "the target is reachable" grep -qx 'kelvora_path_target_reachable{target="10.57.2.2"} 1' "$prom"

begin_part "the router drops the target's traffic"
ns r nft add rule ip kelvora_test cut ip daddr 10.57.2.2 drop
check "the outage is logged with the router as the last hop that answers" \
  wait_for 20 grep -q 'the path target 10.57.2.2 does not answer (outage 1); the farthest hop that answers: 1 (10.57.1.1)' "$log"
check "the file counts it" wait_for 40 grep -qx "$series 1" "$prom"
check "the file passes promtool" promtool check metrics <"$prom"

begin_part "the router lets it through again"
ns r nft flush chain ip kelvora_test cut
check "the outage's end is logged" wait_for 20 grep -qE 'the path target 10.57.2.2 answers again after an outage of [0-9]+ ms' "$log"
check "it was told once" test "$(grep -c 'does not answer (outage' "$log")" -eq 1
check "the file still counts one" wait_for 40 grep -qx 'kelvora_path_target_reachable{target="10.57.2.2"} 1' "$prom"
check "one outage in the file" grep -qx "$series 1" "$prom"

report "$log"
