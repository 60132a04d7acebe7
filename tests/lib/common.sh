# shellcheck shell=bash
# Sourced by every test, bench and screenshot script:
#   . "$here/../lib/common.sh"
# Strict mode, one way to check and report, waiting on a condition with a
# deadline instead of for a fixed time, clean-up at exit however the script
# ends, network namespaces, and an X session of the script's own with a
# window manager, a tray host and the program's windows.
set -euo pipefail

test_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The database layout for Python: `import kelvora_db`, or run it.
export PYTHONPATH="$test_lib${PYTHONPATH:+:$PYTHONPATH}"
kelvora_db=$test_lib/kelvora_db.py

# --- clean-up at exit ---------------------------------------------------------

# at_exit COMMAND [ARG...]: run when the script ends, the latest first.
_exit_commands=()
at_exit() { _exit_commands+=("$(printf '%q ' "$@")"); }
_run_exit_commands() {
  local rc=$? i
  _tell_early_end "$rc"
  for ((i = ${#_exit_commands[@]} - 1; i >= 0; i--)); do
    eval "${_exit_commands[i]}" || true
  done
}
trap _run_exit_commands EXIT
# A command outside every check that fails ends the script (set -e) without
# a word: where it failed is noted, in the functions too (-E), and told at
# exit with the program's log, before the clean-up removes it. The log is
# $program_log, else $work/kelvora.log.
set -E
_stopped_at=
_reported=false
_note_failure() {
  local i where="${BASH_SOURCE[1]##*/}:${BASH_LINENO[0]}"
  for ((i = 1; i < ${#FUNCNAME[@]} - 1; i++)); do
    where+=" in ${FUNCNAME[i]}, called at ${BASH_SOURCE[i + 1]##*/}:${BASH_LINENO[i]}"
  done
  _stopped_at="$where: $2 (status $1)"
}
trap '_note_failure $? "$BASH_COMMAND"' ERR
_tell_early_end() {
  local log=${program_log:-${work:+$work/kelvora.log}}
  [ "$1" -ne 0 ] && [ "$1" -ne 77 ] && ! $_reported || return 0
  echo "FAIL: the script ended with status $1 before its report${_stopped_at:+, at $_stopped_at}"
  echo "$passes passed, $failures failed before it"
  if [ -n "$log" ] && [ -f "$log" ]; then
    echo "--- $log ---"
    cat "$log"
  fi
}
# A timeout's or a user's signal ends the script through the EXIT trap too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Sets $work to a fresh folder, removed at exit.
make_work_dir() {
  work=$(mktemp -d)
  at_exit rm -rf "$work"
}

# --- checks -------------------------------------------------------------------

failures=0
passes=0
check_part=
# begin_part HEADING: a script of several parts prints each one's heading,
# and a check that fails names the part it belongs to.
begin_part() {
  check_part=$1
  echo "=== $1"
}
# check WHAT COMMAND [ARG...]: "ok: WHAT" when the command succeeds, otherwise
# "FAIL: WHAT" (after the part's heading, if any) and what the command
# printed. The command runs in a subshell: it cannot set variables of the
# script.
check() {
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "ok: $what"
    passes=$((passes + 1))
  else
    echo "FAIL: ${check_part:+$check_part: }$what"
    if [ -n "$out" ]; then printf '%s\n' "$out" | sed 's/^/  /'; fi
    failures=$((failures + 1))
  fi
}

# equals ACTUAL EXPECTED: for check; says how they differ.
equals() {
  [ "$1" = "$2" ] && return 0
  if [[ $1 == *$'\n'* || $2 == *$'\n'* ]]; then
    diff -u --label expected --label actual <(printf '%s\n' "$2") <(printf '%s\n' "$1") || true
  else
    echo "got '$1', want '$2'"
  fi
  return 1
}

# report [LOG]: the totals, and the log of the program under test when
# something failed; fails when something did.
report() {
  _reported=true
  if [ "$failures" -ne 0 ] && [ -n "${1:-}" ] && [ -f "$1" ]; then
    echo "--- $1 ---"
    cat "$1"
  fi
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# --- waiting on a condition ----------------------------------------------------

_now_ms() { local t=${EPOCHREALTIME//[!0-9]/}; echo $((10#$t / 1000)); }
_seconds_to_ms() { # "1", "0.5", "2.25"
  local whole=${1%%.*} frac=
  [[ $1 == *.* ]] && frac=${1#*.}
  frac=${frac}000
  echo $((10#${whole:-0} * 1000 + 10#${frac:0:3}))
}

# wait_for SECONDS COMMAND [ARG...]: tries the command every 0.1 s until it
# succeeds or the time is up; its status is that of the last try.
wait_for() {
  local deadline
  deadline=$(($(_now_ms) + $(_seconds_to_ms "$1")))
  shift
  while :; do
    "$@" && return 0
    (($(_now_ms) < deadline)) || return 1
    sleep 0.1
  done
}

# holds_for SECONDS COMMAND [ARG...]: the command keeps succeeding, tried every
# 0.1 s, for the whole time. For what must not happen, where the time itself
# is what is tested.
holds_for() {
  local deadline
  deadline=$(($(_now_ms) + $(_seconds_to_ms "$1")))
  shift
  while :; do
    "$@" || return 1
    (($(_now_ms) < deadline)) || return 0
    sleep 0.1
  done
}

# --- processes ------------------------------------------------------------------

# Alive and not a zombie.
process_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
process_gone() { ! process_running "$1"; }

# wait_exit PID [SECONDS=20]: waits for a child of this shell to end; sets
# EXIT_RC to its exit code, or to "timeout" after killing it. Call it in the
# shell that started the process (not in $(...)), or the code is lost.
wait_exit() {
  local pid=$1 limit=${2:-20}
  if ! wait_for "$limit" process_gone "$pid"; then
    # Where it is stuck, for the output of a failed run.
    echo "process $pid has not ended in $limit s; its threads (name, state, kernel wait):"
    local task
    for task in /proc/"$pid"/task/*; do
      echo "  $(cat "$task/comm" 2>/dev/null) $(awk '{print $3}' "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    EXIT_RC=timeout
    return 0
  fi
  EXIT_RC=0
  wait "$pid" || EXIT_RC=$?
}

# Ends a process this script started: SIGTERM, SIGKILL if it lingers.
stop_process() {
  kill "$1" 2>/dev/null || return 0
  wait_for 5 process_gone "$1" || kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The signal handler for SIGTERM is in place (the program is past its start).
catches_sigterm() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}

# --- network namespaces -------------------------------------------------------

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root to make network namespaces"
    exit 77
  fi
}

# need_tools COMMAND...: the test is skipped where one is not installed.
need_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

# netns_add NAME...: namespaces with the loopback up, deleted at exit.
netns_add() {
  local ns
  for ns; do
    ip netns add "$ns"
    at_exit ip netns del "$ns"
    ip -n "$ns" link set lo up
  done
}

# No IPv6 in these namespaces: no router solicitations or other chatter
# crosses their links besides what the test sends.
netns_without_ipv6() {
  local ns
  for ns; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  done
}

# veth NS_A IF_A ADDR_A NS_B IF_B ADDR_B: a link between two namespaces, each
# end up with its address (with prefix length).
veth() {
  ip -n "$1" link add "$2" type veth peer name "$5" netns "$4"
  ip -n "$1" addr add "$3" dev "$2"
  ip -n "$1" link set "$2" up
  ip -n "$4" addr add "$6" dev "$5"
  ip -n "$4" link set "$5" up
}

# polled_once PID: the program has made its first poll, which sets the run's
# starting point (traffic before it belongs to no run): it holds a netlink
# route socket, opened by that poll, and its main thread sleeps in the event
# loop again.
polled_once() {
  local fd inodes=" "
  for fd in /proc/"$1"/fd/*; do
    fd=$(readlink "$fd") || continue
    [[ $fd == socket:\[*\] ]] && inodes+="${fd//[!0-9]/} "
  done
  awk -v inodes="$inodes" 'NR > 1 && $2 == 0 && index(inodes, " " $10 " ") {found = 1} END {exit !found}' \
    "/proc/$1/net/netlink" || return 1
  [ "$(awk '{print $3}' "/proc/$1/stat")" = S ]
}

# wait_ticks PID [N=4]: the program's event loop has woken N times since
# the call and sleeps again: its 500 ms tick, the most frequent of its
# timers, has run at least once in full since then, however late a busy
# machine lets it come. Counted by the main thread's voluntary switches,
# which a preemption under load does not add to.
wait_ticks() {
  local from
  from=$(main_thread_sleeps "$1") || return 1
  wait_for 60 _slept_since "$1" $((from + ${2:-4}))
}
main_thread_sleeps() { awk '/^voluntary_ctxt_switches:/ {print $2}' "/proc/$1/task/$1/status" 2>/dev/null; }
_slept_since() {
  local now
  now=$(main_thread_sleeps "$1") && [ -n "$now" ] && [ "$now" -ge "$2" ] &&
    [ "$(awk '{print $3}' "/proc/$1/stat")" = S ]
}

# The MAC address of interface $2 in namespace $1.
mac_of() {
  ip -n "$1" -o link show dev "$2" | sed -n 's|.* link/ether \([0-9a-f:]*\) .*|\1|p'
}

# pin_neighbours NS_A IF_A ADDR_A NS_B IF_B ADDR_B (as veth): fixed neighbour
# entries both ways, so that no ARP exchange adds traffic the test does not
# expect.
pin_neighbours() {
  ip -n "$1" neigh replace "${6%/*}" lladdr "$(mac_of "$4" "$5")" dev "$2" nud permanent
  ip -n "$4" neigh replace "${3%/*}" lladdr "$(mac_of "$1" "$2")" dev "$5" nud permanent
}

# quiet_veth_pair NS_A IF_A ADDR_A NS_B IF_B ADDR_B (as veth): two new
# namespaces linked by veth, over which only the traffic the test sends
# passes: no IPv6 chatter (router solicitations and the like) and, with the
# neighbours pinned, no ARP exchange either.
quiet_veth_pair() {
  netns_add "$1" "$4"
  netns_without_ipv6 "$1" "$4"
  veth "$@"
  pin_neighbours "$@"
}

# quiet_pair PREFIX NET: the world of the scripts that count real traffic,
# in namespaces named for this run ($tag): $nsa (PREFIX-a-$tag), where the
# program counts on va with NET.1/24, and $nsb (PREFIX-b-$tag), its peer on
# vb with NET.2/24, joined by quiet_veth_pair.
quiet_pair() {
  tag=$$-$RANDOM
  nsa=$1-a-$tag
  nsb=$1-b-$tag
  quiet_veth_pair "$nsa" va "$2.1/24" "$nsb" vb "$2.2/24"
}

# topology PREFIX NAME...: the namespaces of a routed topology, $P-NAME
# each, $P being PREFIX with this run's own numbers. Defines
#   ns NAME COMMAND [ARG...]                    runs a command in $P-NAME
#   link NAME_A IF_A ADDR_A NAME_B IF_B ADDR_B  veth between $P-NAME_A and $P-NAME_B
topology() {
  P="$1$$r$RANDOM"
  shift
  ns() { local n=$1; shift; ip netns exec "$P-$n" "$@"; }
  link() { veth "$P-$1" "$2" "$3" "$P-$4" "$5" "$6"; }
  local n
  for n; do netns_add "$P-$n"; done
}

# relay_link NS_A IF_A ADDR_A NS_B IF_B ADDR_B NS_RELAY DELAY_MS (as veth): a
# slow link where the kernel has no netem, through a relay in namespace
# NS_RELAY that holds every frame from B for DELAY_MS before it goes on to
# A. Needs $work; the relay ends at exit.
relay_link() {
  local ready=$work/relay-ready-$7
  ip -n "$1" link add "$2" type veth peer name near netns "$7"
  ip -n "$4" link add "$5" type veth peer name far netns "$7"
  ip -n "$1" addr add "$3" dev "$2"
  ip -n "$4" addr add "$6" dev "$5"
  ip -n "$1" link set "$2" up
  ip -n "$4" link set "$5" up
  ip -n "$7" link set near up
  ip -n "$7" link set far up
  ip netns exec "$7" python3 "$test_lib/delay_line.py" near far "$8" "$ready" &
  at_exit stop_process $!
  wait_for 30 test -e "$ready" || { echo "the relay did not start"; exit 1; }
}

# netns_resolv_conf NS LINE...: the resolv.conf that `ip netns exec` gives
# the namespace's processes; removed at exit.
netns_resolv_conf() {
  local ns=$1
  shift
  at_exit rm -rf "/etc/netns/$ns"
  mkdir -p "/etc/netns/$ns"
  printf '%s\n' "$@" >"/etc/netns/$ns/resolv.conf"
}

# udp_listening NS ADDRESS PORT: a socket in the namespace receives there.
udp_listening() {
  [[ $(ip netns exec "$1" ss -Hlun "sport = :$3") == *" $2:$3 "* ]]
}

# link_bytes NS IF: "received sent" bytes of the interface, as iproute2
# reads the kernel's counters.
# True when this boot of the machine began on today's local date. A first
# run of a boot counts a link's traffic since it came up only then: in a boot
# of an earlier day it takes the counters of the links up at its start as
# their base (it cannot tell today's bytes from those of the days before).
boot_began_today() {
  [ "$(awk '$1 == "btime" { print $2 }' /proc/stat)" -ge "$(date -d 'today 00:00' +%s)" ]
}

# first_run_base NS IF: "received sent" of the link's counters that a first
# run of this boot, starting now, leaves out: none in a boot of today, else
# all the link holds now. Read just before the start, on a quiet link.
first_run_base() {
  if boot_began_today; then echo "0 0"; else link_bytes "$1" "$2"; fi
}

# minus "R1 S1" "R2 S2": "R1-R2 S1-S2".
minus() {
  local ar as br bs
  read -r ar as <<<"$1"
  read -r br bs <<<"$2"
  echo "$((ar - br)) $((as - bs))"
}

link_bytes() {
  ip -n "$1" -s -j link show dev "$2" | python3 -c '
import json, sys
s = json.load(sys.stdin)[0]["stats64"]
print(s["rx"]["bytes"], s["tx"]["bytes"])'
}

# The ICMP datagram sockets open in namespace $1.
icmp_sockets() {
  ip netns exec "$1" awk 'NR > 1' /proc/net/icmp | wc -l
}

# --- an X session of the script's own -----------------------------------------

# start_x_session [--tray] [--no-wm] [--screen WxHxD]: Xvfb on a display
# number it picks itself and reports once it accepts clients (-displayfd:
# scripts started side by side never race for a number), openbox (unless
# --no-wm: the script starts a window manager of its own), and with --tray
# an XEmbed tray host. Exports DISPLAY; everything ends at exit.
start_x_session() {
  local tray=false wm=true screen=1280x1024x24 dir n=
  while [ $# -gt 0 ]; do
    case $1 in
      --tray) tray=true ;;
      --no-wm) wm=false ;;
      --screen) screen=$2; shift ;;
      *) echo "start_x_session: unknown option $1" >&2; return 2 ;;
    esac
    shift
  done
  dir=$(mktemp -d)
  at_exit rm -rf "$dir"
  mkfifo "$dir/display"
  # -noreset: a client that comes and goes (another script probing for a
  # free display) must not reset the server under the others.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  at_exit stop_process $!
  read -r -t 20 n <"$dir/display" || true
  if [ -z "$n" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$n"
  # The tray is the X one of this display, not one of a desktop session the
  # script may have been started from.
  unset DBUS_SESSION_BUS_ADDRESS
  if $wm; then
    # Map requests that come while openbox is still starting can be lost:
    # it says when it has started, by the command it runs then.
    openbox --sm-disable --startup "touch $(printf %q "$dir/openbox-started")" >"$dir/openbox.log" 2>&1 &
    at_exit stop_process $!
    if ! wait_for 10 test -e "$dir/openbox-started"; then
      echo "openbox did not start on $DISPLAY:" >&2
      cat "$dir/openbox.log" "$dir/xvfb.log" >&2
      return 1
    fi
  fi
  if $tray; then start_tray_host; fi
}

# start_session_bus: a D-Bus session bus of the script's own, on a socket in
# a folder (an abstract socket would not reach a program started in another
# network namespace); exports DBUS_SESSION_BUS_ADDRESS and sets
# $session_bus_dir, the folder of its socket and log. Call it after
# start_x_session, which leaves the desktop's own bus behind; it ends at exit.
#
# The bus reads a configuration of its own (session-bus.conf) whose only
# service folder is $session_bus_dir/services: Debian's session.conf would
# let the bus start whatever notification server, portal or panel the
# machine has installed the moment a test or the program asks for its name,
# and the test would then talk to that instead of to its own peer. Put a
# service there with bus_service NAME COMMAND...
start_session_bus() {
  local address=
  session_bus_dir=$(mktemp -d)
  at_exit rm -rf "$session_bus_dir"
  mkdir "$session_bus_dir/services"
  sed "s|@SERVICE_DIR@|$session_bus_dir/services|" "$test_lib/session-bus.conf" >"$session_bus_dir/bus.conf"
  mkfifo "$session_bus_dir/address"
  dbus-daemon --config-file="$session_bus_dir/bus.conf" --nofork --nopidfile \
    --address="unix:path=$session_bus_dir/session" --print-address=3 \
    3>"$session_bus_dir/address" >"$session_bus_dir/dbus.log" 2>&1 &
  at_exit stop_process $!
  read -r -t 10 address <"$session_bus_dir/address" || true
  if [ -z "$address" ]; then
    echo "the session bus did not start:" >&2
    cat "$session_bus_dir/dbus.log" >&2
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS=$address
}

# bus_service NAME COMMAND...: the session bus of start_session_bus starts
# COMMAND when somebody asks for NAME, as a desktop's bus would.
bus_service() {
  local name=$1
  shift
  printf '[D-BUS Service]\nName=%s\nExec=%s\n' "$name" "$*" >"$session_bus_dir/services/$name.service"
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ReloadConfig >/dev/null
}

# bus_name_owned NAME: somebody owns the name on the session bus.
bus_name_owned() {
  [[ $(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null) == *true* ]]
}

# A StatusNotifierItem watcher and host (a KDE or GNOME panel's tray) on the
# session bus: start_sni_host sets $sni_host; its log, a line per item
# registered, is $sni_log. `sni COMMAND` is the panel's side of an item
# (sni_host.py: items, activate, tooltip, menu, click LABEL, click-event
# LABEL, pixmaps).
sni() { /usr/bin/python3 "$test_lib/sni_host.py" "$@"; }
start_sni_host() {
  sni_log=${sni_log:-$(mktemp)}
  at_exit rm -f "$sni_log"
  /usr/bin/python3 "$test_lib/sni_host.py" serve "$sni_log" &
  sni_host=$!
  at_exit stop_process "$sni_host"
  wait_for 10 bus_name_owned org.kde.StatusNotifierWatcher || { echo "the StatusNotifierItem host did not start" >&2; return 1; }
}
stop_sni_host() {
  stop_process "$sni_host"
  wait_for 5 sni_host_gone
}
sni_host_gone() { ! bus_name_owned org.kde.StatusNotifierWatcher; }
sni_item_registered() { [ -n "$(sni items 2>/dev/null)" ]; }
# The item has been registered N times so far.
sni_registrations() { [ "$(grep -c '^registered ' "$sni_log" || true)" -ge "$1" ]; }
# The panel's host leaves while its watcher stays, as a panel that quits
# under a desktop whose watcher runs on; and it comes back.
sni_host_leaves() { kill -USR1 "$sni_host" && wait_for 5 sni_host_is false; }
sni_host_returns() { kill -USR2 "$sni_host" && wait_for 5 sni_host_is true; }
sni_host_is() { [ "$(sni host 2>/dev/null)" = "$1" ]; } # true|false

# start_accessibility_bus: a session bus of the script's own
# (start_session_bus), and on it the accessibility bus that a
# screen reader reads the program's windows from (at-spi-bus-launcher,
# started by the session bus on request). Qt publishes its widgets there
# without asking a desktop's settings. Call it after start_x_session, which
# leaves the desktop's own bus behind; everything ends at exit.
start_accessibility_bus() {
  start_session_bus || return 1
  bus_service org.a11y.Bus /usr/libexec/at-spi-bus-launcher
  # The launcher keeps its bus's socket in the runtime folder.
  mkdir -m 700 "$session_bus_dir/run"
  dbus-update-activation-environment "XDG_RUNTIME_DIR=$session_bus_dir/run" "DISPLAY=$DISPLAY"
  # Asking for the address starts the launcher. The address itself stays
  # out of the environment: Qt, finding it there, connects before it
  # listens for its own switch and never registers with the desktop; asked
  # over the session bus, it does.
  wait_for 10 accessibility_bus_address >/dev/null || {
    echo "the accessibility bus did not start:" >&2
    cat "$session_bus_dir/dbus.log" >&2
    return 1
  }
  unset AT_SPI_BUS_ADDRESS
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  # The screen reader's side: Debian's Python, which has pyatspi.
  accessible_py=$test_lib/accessible.py
}
accessibility_bus_address() {
  local reply
  reply=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null) &&
    reply=${reply//[[:space:]]/} && [ -n "$reply" ] && echo "$reply"
}
# start_notification_server LOG [OPTION...]: the fake desktop notification
# server (notification_server.py, which says what LOG holds and what the
# options do) on the session bus; returns once it holds its name.
start_notification_server() {
  /usr/bin/python3 "$test_lib/notification_server.py" "$@" >>"$1.server.log" 2>&1 &
  at_exit stop_process $!
  wait_for 20 bus_name_owned org.freedesktop.Notifications || {
    echo "the notification server did not start:" >&2
    cat "$1.server.log" >&2
    return 1
  }
}
# ui VERB NAME [ROLE] ...: accessible.py against the program under test ($pid).
ui() { /usr/bin/python3 "$accessible_py" "$pid" "$@"; }
# ui_click NAME [ROLE]: a real click in the middle of the object the name
# finds, where the accessibility bus says it is on the screen.
ui_click() {
  local at
  at=$(ui centre "$@") || { echo "nothing to click: $*" >&2; return 1; }
  click_at "${at% *}" "${at#* }"
}

# An XEmbed tray host at the top right, ready for icons; sets $tray_host.
start_tray_host() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
  tray_host=$!
  at_exit stop_process "$tray_host"
  wait_for 10 tray_host_running || { echo "the tray host did not start" >&2; return 1; }
}
tray_host_running() {
  local owner
  owner=$(x_query selection-owner _NET_SYSTEM_TRAY_S0) && [ "$owner" != 0 ]
}

# What xdotool and xprop do not tell: x_query modifiers (the keyboard's
# modifier state as the server holds it) or x_query selection-owner ATOM.
x_query() {
  python3 - "$@" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open the display")
if sys.argv[1] == "modifiers":
    root = x.XDefaultRootWindow(d)
    w1, w2 = ctypes.c_ulong(), ctypes.c_ulong()
    i = [ctypes.c_int() for _ in range(4)]
    mask = ctypes.c_uint()
    x.XQueryPointer(ctypes.c_void_p(d), ctypes.c_ulong(root), ctypes.byref(w1), ctypes.byref(w2),
                    *[ctypes.byref(v) for v in i], ctypes.byref(mask))
    print(mask.value)
elif sys.argv[1] == "selection-owner":
    print(x.XGetSelectionOwner(d, x.XInternAtom(d, sys.argv[2].encode(), 0)))
PY
}

# Num_Lock or Caps_Lock is on.
lock_on() {
  local bit=16 mask
  [ "$1" = Caps_Lock ] && bit=2
  mask=$(x_query modifiers) && ((mask & bit))
}

# Waits for a visible window with this exact title; prints its id.
wait_window() { wait_for 15 visible_window "$1"; }
visible_window() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
  [ -n "$id" ] && echo "$id"
}
window_closed() { ! visible_window "$1" >/dev/null; }

# The window's client area on the screen: sets WX, WY, WW, WH. xwininfo's
# absolute corner, since xdotool's geometry is off by the frame under openbox.
window_area() {
  local info
  info=$(xwininfo -id "$1")
  WX=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  WY=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  WW=$(awk '/Width:/ {print $NF}' <<<"$info")
  WH=$(awk '/Height:/ {print $NF}' <<<"$info")
}

# Activates a window and waits until it has the focus, so that keys reach it
# (on a busy machine the window manager can take seconds to hand it over).
activate_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  wait_for 10 is_active "$1"
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# click_at X Y [BUTTON=1]: a click at a point of the screen. Two clicks
# closer than the double-click time reach Qt as one double click, so a click
# keeps that time from the one before.
_last_click_ms=0
click_at() {
  local gap
  gap=$((_last_click_ms + 600 - $(_now_ms)))
  if ((gap > 0)); then sleep "$(printf '0.%03d' "$gap")"; fi
  # The server takes the move and the click in order: no wait between them
  # (and --sync would wait for a move that never comes when the pointer is
  # already there).
  xdotool mousemove "$1" "$2" click "${3:-1}"
  _last_click_ms=$(_now_ms)
}

# A menu of process $1 is open on the screen: a window of its own on the
# root that the window manager leaves alone, and no tooltip. (Its window type
# does not tell: Qt names it a menu only the first time it opens.)
menu_open() {
  local w info
  for w in $(xdotool search --all --onlyvisible --pid "$1" --name '' 2>/dev/null || true); do
    info=$(xwininfo -tree -stats -id "$w" 2>/dev/null) || continue
    [[ $info == *"Parent window id: "*"(the root window)"* && $info == *"Override Redirect State: yes"* ]] || continue
    [[ $(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null) == *TOOLTIP* ]] && continue
    return 0
  done
  return 1
}
menu_closed() { ! menu_open "$1"; }

# How a window stands on the display.
is_viewable() { [[ $(xwininfo -id "$1" 2>/dev/null) == *"Map State: IsViewable"* ]]; }
is_hidden() { ! is_viewable "$1"; }
# The window manager lists the windows of the taskbar in _NET_CLIENT_LIST.
on_taskbar() {
  local id
  id=$(printf '0x%x' "$1")
  [[ " $(xprop -root _NET_CLIENT_LIST) " =~ [\ ,]${id}[,\ ] ]]
}
off_taskbar() { ! on_taskbar "$1"; }
is_shown() { is_viewable "$1" && on_taskbar "$1"; }
is_gone() { is_hidden "$1" && off_taskbar "$1"; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ {print $3}'; }
is_iconic() { [ "$(wm_state "$1")" = Iconic ]; }
is_normal() { [ "$(wm_state "$1")" = Normal ]; }

# The icon window of process $1 embedded in the tray host, as "x y" of its
# centre on the screen; fails while it is not embedded.
tray_icon_of() {
  local pid=$1 tray id ids=
  for tray in $(xdotool search --class trayer 2>/dev/null || true); do
    ids+=" $(xwininfo -tree -id "$tray" 2>/dev/null | awk '/"Kelvora"/ {print $1}' || true)"
  done
  for id in $(tr ' ' '\n' <<<"$ids" | sort -u); do
    [[ $(xprop -id "$id" _NET_WM_PID 2>/dev/null) =~ [^0-9]$pid$ ]] || continue
    xwininfo -id "$id" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} END {print x + int(w / 2), y + int(h / 2)}'
    return 0
  done
  return 1
}
tray_icon_embedded() { tray_icon_of "$1" >/dev/null; }
# A window that goes while xdotool searches (a tooltip that fades) can make
# one search come back empty: the icon is looked for again a while.
click_tray_icon() { # pid [BUTTON=1]
  local pos
  pos=$(wait_for 5 tray_icon_of "$1") || { echo "no tray icon of process $1" >&2; return 1; }
  click_at "${pos% *}" "${pos#* }" "${2:-1}"
}
right_click_tray_icon() { click_tray_icon "$1" 3; } # pid

# count_pixels PNG X Y W H KIND: the pixels of a colour family (red, dark,
# navy, highlight: a selected row, or icon: the blue ground of the program's
# icon) in a part of a screenshot: reading what a window shows without a
# screen reader.
count_pixels() {
  python3 - "$@" <<'PY'
import subprocess, sys
png, x, y, w, h, kind = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
raw = subprocess.run(['convert', png, '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-depth', '8', 'rgb:-'],
                     capture_output=True, check=True).stdout
n = 0
for i in range(0, len(raw) - 2, 3):
    r, g, b = raw[i], raw[i + 1], raw[i + 2]
    if kind == 'red' and r > 180 and g < 80 and b < 80: n += 1
    if kind == 'dark' and r < 90 and g < 90 and b < 90: n += 1
    if kind == 'navy' and r < 80 and g < 80 and b > 100: n += 1
    if kind == 'highlight' and 30 < r < 100 and 120 < g < 180 and b > 180: n += 1
    if kind == 'icon' and 10 < r < 55 and 90 < g < 135 and 155 < b < 210: n += 1
print(n)
PY
}

# --- a Wayland session of the script's own ------------------------------------

# start_wayland_session: weston on a headless output, 1024x768, black and
# without a panel, so that a window shows as lit pixels of a screenshot;
# Qt's programs open their windows there. Pixman draws the output and
# --debug lets weston-screenshooter take it. WAYLAND_DISPLAY is the socket's
# full path: prepare_kelvora gives the program a runtime folder of its own.
# The X display and the session bus of the caller are left behind.
start_wayland_session() {
  wayland_dir=$(mktemp -d)
  at_exit rm -rf "$wayland_dir"
  chmod 700 "$wayland_dir"
  mkdir -m 700 "$wayland_dir/shots"
  printf '%s\n' '[core]' 'idle-time=0' '[shell]' 'background-color=0xff000000' 'panel-position=none' \
    'locking=false' 'animation=none' 'startup-animation=none' >"$wayland_dir/weston.ini"
  XDG_RUNTIME_DIR=$wayland_dir weston --backend=headless-backend.so --use-pixman --debug --width=1024 --height=768 \
    --socket=wayland-test --config="$wayland_dir/weston.ini" >"$wayland_dir/weston.log" 2>&1 &
  at_exit stop_process $!
  export WAYLAND_DISPLAY=$wayland_dir/wayland-test QT_QPA_PLATFORM=wayland
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS
  if ! wait_for 15 screen_lit_fraction >/dev/null; then
    echo "weston did not start:" >&2
    cat "$wayland_dir/weston.log" >&2
    return 1
  fi
}
# The share of the output's pixels that are not black, in thousandths.
screen_lit_fraction() {
  (cd "$wayland_dir/shots" && rm -f ./*.png && XDG_RUNTIME_DIR=$wayland_dir timeout 10 weston-screenshooter >/dev/null 2>&1 &&
    convert ./*.png -threshold 2% -format '%[fx:int(mean * 1000)]' info:)
}
# Some window is on the screen (a few percent of it lit), or none is.
window_on_screen() { local n; n=$(screen_lit_fraction) && [ "$n" -ge 20 ]; }
screen_dark() { local n; n=$(screen_lit_fraction) && [ "$n" -eq 0 ]; }

# --- the program under test -----------------------------------------------------

# prepare_kelvora BINARY: a copy in $work, so that what it writes beside
# itself (the database) stays in the test, and settings folders of its own.
prepare_kelvora() {
  cp "$1" "$work/kelvora"
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CONFIG_DIRS="$work/xdg"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_DIRS/autostart"
  # The single-instance socket lives here: without a folder of its own, a
  # script running beside another on the same display name ("offscreen")
  # would hand its start over to the other's program and end at once.
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# prepare_offscreen_kelvora BINARY: prepare_kelvora, a home of the test's
# own, and no display: the window draws offscreen.
prepare_offscreen_kelvora() {
  prepare_kelvora "$1"
  export HOME=$work/home QT_QPA_PLATFORM=offscreen
  mkdir -p "$HOME"
}

# graphics_kept_loaded BINARY: for a copy built with AddressSanitizer on a
# Wayland display, the `env` prefix that keeps Mesa's DRI driver loaded to
# the end of the run; else nothing. Qt's EGL integration loads the driver
# and unloads it before the leak check: what the driver's globals held then
# looks leaked, from a library the report cannot name, so that no
# suppression matches it and the result hangs on the machine's graphics
# packages. Loaded at start, the driver stays mapped to the end and what it
# holds is reachable, as it is. All of Mesa's drivers are one file under
# many names, so one of them keeps whichever the loader picks.
graphics_kept_loaded() {
  [ -n "${WAYLAND_DISPLAY:-}" ] || return 0
  # grep reads to the end: with -q it could leave ldd to a broken pipe,
  # which pipefail takes for no sanitizer.
  ldd "$1" 2>/dev/null | grep 'libasan\.so' >/dev/null || return 0
  local driver
  for driver in /usr/lib/*/dri/*_dri.so; do
    [ -e "$driver" ] || return 0
    # The driver before the sanitizer's runtime in the list of libraries
    # is harmless: it defines none of the functions the runtime replaces.
    echo env "LD_PRELOAD=$driver" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    return 0
  done
}

# start_kelvora [PREFIX...]: starts the copy, after a prefix such as
# `ip netns exec NS`, its output into $work/kelvora.log; sets $pid. It is
# ended at exit if it still runs.
start_kelvora() {
  "$@" $(graphics_kept_loaded "$work/kelvora") "$work/kelvora" >>"$work/kelvora.log" 2>&1 &
  pid=$!
  at_exit stop_process "$pid"
}

# The main window of process $1 (mapped or not): its own title, wider than a
# tray icon, which carries the same title.
main_window_of() {
  local w width
  for w in $(xdotool search --all --pid "$1" --name '^Kelvora$' 2>/dev/null || true); do
    width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}') || continue
    if [ "${width:-0}" -gt 100 ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
wait_main_window() { wait_for 15 main_window_of "$1"; } # pid; prints the id
# Sets win to the main window of process $1 once it is mapped. If it never
# is, the run ends here as failed, with the program's log.
wait_shown_main_window() {
  if win=$(wait_main_window "$1") && wait_for 10 is_viewable "$win"; then return 0; fi
  check "the window appears" false
  report "$work/kelvora.log" || exit 1
}
