#!/usr/bin/env bash
# kelvora-appd against real traffic: processes of two ordinary users, each
# application in a cgroup named as desktops name them and in a network
# namespace of its own, whose veth carries only that application's packets.
# What the service counts per application is compared with the kernel's
# own counters of that veth (IP bytes: the link's bytes less 14 bytes of
# Ethernet header per packet, with segmentation offloads off so that each
# packet on the link is one on the wire).
#   appd_accounting.sh KELVORA_APPD
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_tools setpriv useradd userdel ethtool python3 bpftool
. "$here/appd_world.sh"
appd=$1

# --- users, cgroups, namespaces -------------------------------------------------
make_user() {
  if id "$1" >/dev/null 2>&1; then userdel "$1" 2>/dev/null || true; fi
  wait_for 20 useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$1" 2>/dev/null ||
    { echo "could not make the user $1" >&2; exit 1; }
  at_exit wait_for 20 userdel "$1"
}
user_a=kvappa-$$
user_b=kvappb-$$
# The flood's own user: all that user sends is the flood.
user_f=kvappf-$$
make_user "$user_a"
make_user "$user_b"
make_user "$user_f"
uid_a=$(id -u "$user_a")
uid_b=$(id -u "$user_b")
uid_f=$(id -u "$user_f")

top=$cgroot/kelvora-test-$tag
mkdir "$top"
# The cgroups go when their processes have: after the namespaces' clean-up,
# which ends what runs in them.
remove_cgroups() {
  local cg
  for cg in "$top"/*/ "$top"; do
    [ -d "$cg" ] || continue
    for pid in $(cat "$cg/cgroup.procs" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    wait_for 10 rmdir "$cg" 2>/dev/null || true
  done
}
at_exit remove_cgroups
cg_firefox=$top/app-gnome-firefox-$$.scope
cg_konsole=$top/app-org.kde.konsole@$tag.service
cg_early=$top/app-gnome-org.example.Early-$$.scope
cg_flood=$top/flood
mkdir "$cg_firefox" "$cg_konsole" "$cg_early" "$cg_flood"

ns_a=kvappd-a-$tag ns_b=kvappd-b-$tag ns_c=kvappd-c-$tag ns_p=kvappd-p-$tag
netns_add "$ns_a" "$ns_b" "$ns_c" "$ns_p"
netns_without_ipv6 "$ns_a" "$ns_b" "$ns_c" "$ns_p"
link_app() { # NS IF NET PEER_IF
  veth "$1" "$2" "$3.1/24" "$ns_p" "$4" "$3.2/24"
  pin_neighbours "$1" "$2" "$3.1/24" "$ns_p" "$4" "$3.2/24"
  ip netns exec "$1" ethtool -K "$2" tso off gso off gro off >/dev/null 2>&1
  ip netns exec "$ns_p" ethtool -K "$4" tso off gso off gro off >/dev/null 2>&1
  # Ordinary users send ICMP echo on datagram sockets.
  ip netns exec "$1" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
}
link_app "$ns_a" va 10.43.1 pa
link_app "$ns_b" vb 10.43.2 pb
link_app "$ns_c" vc 10.43.3 pc

# in_app CGROUP NS USER COMMAND...: runs the command as USER in the cgroup
# and the namespace.
in_app() {
  local cg=$1 ns=$2 user=$3
  shift 3
  sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cg" \
    ip netns exec "$ns" setpriv --reuid "$user" --regid "$user" --clear-groups -- "$@"
}
# IP bytes "received sent" on NS's link IF.
ip_bytes() {
  ip -n "$1" -s -j link show dev "$2" | python3 -c '
import json, sys
s = json.load(sys.stdin)[0]["stats64"]
print(s["rx"]["bytes"] - 14 * s["rx"]["packets"], s["tx"]["bytes"] - 14 * s["tx"]["packets"])'
}
# query [USER]: the service's answer as USER (default root), into stdout.
query() {
  if [ -n "${1:-}" ]; then
    setpriv --reuid "$1" --regid "$1" --clear-groups -- "$python" "$traffic" query "$socket"
  else
    python3 "$traffic" query "$socket"
  fi
}
# counted FILE APP UID: "received sent" of APP's rows of the user in an
# answer (other tests' users may run applications of the same names).
counted() {
  python3 -c '
import json, sys
rows = [r for r in json.load(open(sys.argv[1]))["rows"] if r["app"] == sys.argv[2] and r["uid"] == int(sys.argv[3])]
print(sum(r["received"] for r in rows), sum(r["sent"] for r in rows))' "$1" "$2" "$3"
}
# close_to WHAT COUNTED EXPECTED: counted within 2% below expected, never above.
close_to() {
  local what=$1 got=$2 want=$3
  if ((got > want)); then echo "$what: counted $got, above the link's $want"; return 1; fi
  if ((got * 100 < want * 98)); then echo "$what: counted $got, more than 2% below the link's $want"; return 1; fi
}
table=()
# accuracy APP SENT_BY_TEST "COUNTED_R COUNTED_S" "LINK_R LINK_S"
accuracy() {
  local app=$1 by_test=$2 cr cs lr ls
  read -r cr cs <<<"$3"
  read -r lr ls <<<"$4"
  check "$app: sent bytes as the link's" close_to "$app sent" "$cs" "$ls"
  check "$app: received bytes as the link's" close_to "$app received" "$cr" "$lr"
  table+=("$(printf '%-18s %10s %10s %10s %10s %10s' "$app" "$by_test" "$ls" "$cs" "$lr" "$cr")")
}

# --- peers ----------------------------------------------------------------------
ip netns exec "$ns_p" "$python" "$traffic" sink-tcp 5001 "$work/tcp.ready" &
at_exit stop_process $!
ip netns exec "$ns_p" "$python" "$traffic" sink-udp 5002 "$work/udp.ready" &
at_exit stop_process $!
wait_for 10 test -e "$work/tcp.ready"
wait_for 10 test -e "$work/udp.ready"

socket=$work/appd.sock
start_appd() {
  "$appd" --socket "$socket" >>"$work/appd.log" 2>&1 &
  appd_pid=$!
  at_exit stop_process "$appd_pid"
  wait_for 20 test -S "$socket" || { cat "$work/appd.log"; exit 1; }
}

# --- a connection made before the service started ---------------------------------
early_bytes=$((2 * 1024 * 1024))
in_app "$cg_early" "$ns_c" "$user_a" "$python" "$traffic" tcp 10.43.3.2 5001 "$early_bytes" \
  --ready "$signals/early.ready" --after "$signals/early.go" &
early_pid=$!
wait_for 20 test -e "$signals/early.ready"

begin_part "accuracy per application"
start_appd
check "the service's socket is for every user" equals "$(stat -c %a "$socket")" 666
base_a=$(ip_bytes "$ns_a" va)
base_b=$(ip_bytes "$ns_b" vb)
base_c=$(ip_bytes "$ns_c" vc)
tcp_bytes=$((8 * 1024 * 1024))
udp_bytes=$((4 * 1024 * 1024))
pings=200 ping_size=1000
in_app "$cg_firefox" "$ns_a" "$user_a" "$python" "$traffic" tcp 10.43.1.2 5001 "$tcp_bytes" &
tcp_pid=$!
in_app "$cg_firefox" "$ns_a" "$user_a" "$python" "$traffic" ping 10.43.1.2 "$pings" "$ping_size" >"$work/ping.out" &
ping_pid=$!
in_app "$cg_konsole" "$ns_b" "$user_b" "$python" "$traffic" udp 10.43.2.2 5002 "$udp_bytes" &
udp_pid=$!
touch "$signals/early.go"
# 100,000 short-lived sockets of as many command names, meanwhile: what the
# full map has no room for is their user's "other", and the applications'
# counts stay whole.
flood_count=100000
in_app "$cg_flood" "$ns_p" "$user_f" "$python" "$traffic" flood "$flood_count" 127.0.0.1 9 &
flood_pid=$!
for pid in "$tcp_pid" "$ping_pid" "$udp_pid" "$early_pid" "$flood_pid"; do
  wait_exit "$pid" 120
  check "traffic process $pid ends well" equals "$EXIT_RC" 0
done
check "the echo requests were answered" equals "$(cat "$work/ping.out")" "$pings"

link_a=$(minus "$(ip_bytes "$ns_a" va)" "$base_a")
link_b=$(minus "$(ip_bytes "$ns_b" vb)" "$base_b")
link_c=$(minus "$(ip_bytes "$ns_c" vc)" "$base_c")
# The service folds what the kernel counted when it is asked.
query >"$work/all.json"
all=$work/all.json
accuracy firefox "$((tcp_bytes + pings * ping_size))" "$(counted "$all" firefox "$uid_a")" "$link_a"
accuracy org.kde.konsole "$udp_bytes" "$(counted "$all" org.kde.konsole "$uid_b")" "$link_b"
accuracy org.example.Early "$early_bytes" "$(counted "$all" org.example.Early "$uid_a")" "$link_c"
sum_within_links() {
  local cr cs lr ls
  read -r cr cs < <(python3 -c '
import json, sys
rows = [r for r in json.load(open(sys.argv[1]))["rows"] if r["cgroup"].startswith(sys.argv[2])]
print(sum(r["received"] for r in rows), sum(r["sent"] for r in rows))' "$all" "${top#"$cgroot"}/app-")
  read -r lr ls <<<"$(python3 -c 'import sys; a = [list(map(int, x.split())) for x in sys.argv[1:]]; print(sum(x[0] for x in a), sum(x[1] for x in a))' "$link_a" "$link_b" "$link_c")"
  ((cr <= lr && cs <= ls)) || { echo "counted $cr $cs, links $lr $ls"; return 1; }
}
check "the sum over the applications is not above the links' counters" sum_within_links

begin_part "each user sees their own"
apps_of() { python3 -c '
import json, sys
print(" ".join(sorted({"%d:%s" % (r["uid"], r["app"]) for r in json.load(open(sys.argv[1]))["rows"]
                       if r["app"] in ("firefox", "org.kde.konsole", "org.example.Early") and r["uid"] in (int(sys.argv[2]), int(sys.argv[3]))})))' "$1" "$uid_a" "$uid_b"; }
uids_of() { python3 -c 'import json, sys; print(" ".join(sorted({str(r["uid"]) for r in json.load(open(sys.argv[1]))["rows"]})))' "$1"; }
query "$user_a" >"$work/mine_a.json"
query "$user_b" >"$work/mine_b.json"
mine_a=$work/mine_a.json
mine_b=$work/mine_b.json
check "the first user sees only their applications" equals "$(uids_of "$mine_a")" "$uid_a"
check "the first user sees firefox and the early one" equals "$(apps_of "$mine_a")" "$uid_a:firefox $uid_a:org.example.Early"
check "the second user sees only their applications" equals "$(uids_of "$mine_b")" "$uid_b"
check "the second user sees konsole" equals "$(apps_of "$mine_b")" "$uid_b:org.kde.konsole"
query >"$work/root.json"
check "root sees both users' applications" equals "$(apps_of "$work/root.json")" \
  "$(printf '%s\n' "$uid_a:firefox" "$uid_a:org.example.Early" "$uid_b:org.kde.konsole" | sort | tr '\n' ' ' | sed 's/ $//')"
cgroup_of() { python3 -c '
import json, sys
print(" ".join(r["cgroup"] for r in json.load(open(sys.argv[1]))["rows"] if r["app"] == sys.argv[2]))' "$1" "$2"; }
check "a row names its cgroup" equals "$(cgroup_of "$mine_b" org.kde.konsole)" "${cg_konsole#"$cgroot"}"

begin_part "bounded under a flood of short-lived sockets"
# The count map of this run's programs: the one of the egress program (the
# last one logged) named app_bytes.
egress=$(sed -n 's/.*with programs \(.*\)$/\1/p' "$work/appd.log" | tail -1)
egress=${egress##* }
own_map=
for id in $(bpftool -j prog show id "$egress" | python3 -c 'import json, sys; print(*json.load(sys.stdin)["map_ids"])'); do
  if [ "$(bpftool -j map show id "$id" | python3 -c 'import json, sys; print(json.load(sys.stdin)["name"])')" = app_bytes ]; then
    own_map=$id
  fi
done
entries() { bpftool -j map dump id "$1" | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'; }
check "the programs' count map is found" test -n "$own_map"
map_entries=$(entries "$own_map")
check "the count map holds at most its bound ($map_entries)" test "$map_entries" -le 16384
# Every datagram of the flood (20 bytes of IP header, 8 of UDP, 1 of data)
# is counted, under its command's name or its user's "other".
flood_sent() {
  local sent
  sent=$(python3 -c '
import json, sys
print(sum(r["sent"] for r in json.load(open(sys.argv[1]))["rows"] if r["uid"] == int(sys.argv[2])))' "$all" "$uid_f")
  ((sent == flood_count * 29)) || { echo "counted $sent, sent $((flood_count * 29))"; return 1; }
}
check "the flood's datagrams are all counted" flood_sent
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$appd_pid/status")
# AddressSanitizer keeps freed memory in quarantine, and its shadow: the
# maps' and rows' bounds above are what holds the service small there.
if ! ldd "$appd" | grep libasan >/dev/null; then
  check "the service stays small after the flood ($rss_kb kB)" test "$rss_kb" -lt 65536
fi
rows_of_flood=$(python3 -c '
import json, sys
print(len([r for r in json.load(open(sys.argv[1]))["rows"] if r["uid"] == int(sys.argv[2])]))' "$all" "$uid_f")
# At most 1024 applications of a user, and their "other".
check "the flooding user's rows are bounded ($rows_of_flood)" test "$rows_of_flood" -le 1025

begin_part "restarted in the middle of a transfer"
stream_bytes=$((6 * 1024 * 1024))
in_app "$cg_konsole" "$ns_b" "$user_b" "$python" "$traffic" tcp 10.43.2.2 5001 "$stream_bytes" --rate 2000000 &
stream_pid=$!
first_instance=$(query | python3 -c 'import json, sys; print(json.load(sys.stdin)["instance"])')
moved() { local r s; read -r r s <<<"$(minus "$(ip_bytes "$ns_b" vb)" "$1")"; ((s > $2)); }
before=$(ip_bytes "$ns_b" vb)
wait_for 20 moved "$before" 1000000
programs=$(sed -n 's/.*with programs \(.*\)$/\1/p' "$work/appd.log" | tail -1)
at_stop=$(ip_bytes "$ns_b" vb)
kill "$appd_pid"
wait_exit "$appd_pid" 20
check "the service ends on SIGTERM with code 0" equals "$EXIT_RC" 0
gone() { local id; for id in $programs; do ! bpftool prog show id "$id" >/dev/null 2>&1 || return 1; done; }
check "its programs are detached and gone ($programs)" gone
check "its socket file is gone" test ! -e "$socket"
start_appd
at_start=$(ip_bytes "$ns_b" vb)
wait_exit "$stream_pid" 60
check "the transfer ends well" equals "$EXIT_RC" 0
at_end=$(ip_bytes "$ns_b" vb)
query >"$work/after.json"
after=$work/after.json
check "the new run is told apart" test "$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["instance"])' "$after")" != "$first_instance"
read -r _ new_sent <<<"$(counted "$after" org.kde.konsole "$uid_b")"
read -r _ most <<<"$(minus "$at_end" "$at_stop")"
read -r _ least <<<"$(minus "$at_end" "$at_start")"
within_run() { ((new_sent <= most && new_sent * 100 >= least * 98)) || { echo "counted $new_sent, sent since the stop $most, since the start $least"; return 1; }; }
check "the new run counts what its sockets sent since it started" within_run
table+=("$(printf '%-18s %10s %10s %10s %10s %10s' "konsole (restart)" "$stream_bytes" "$least..$most" "$new_sent" - -)")

echo "--- application, bytes sent by the test, link's sent IP bytes, counted sent, link's received, counted received"
printf '%s\n' "${table[@]}"
report "$work/appd.log"
