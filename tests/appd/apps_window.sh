#!/usr/bin/env bash
# The window of an ordinary user with kelvora-appd running: two of the
# user's applications, in cgroups named as desktops name them, send known
# traffic; the window lists both on its page "Приложения" (read on the
# accessibility bus of the user's session), and after a SIGTERM
# `kelvora --report --apps --json` holds what the service counted for them,
# and the history's hours of each application add up to its day.
#   apps_window.sh KELVORA KELVORA_APPD
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_tools setpriv useradd userdel ethtool Xvfb
. "$here/appd_world.sh"
kelvora=$1
appd=$2

user=kvappw-$$
if id "$user" >/dev/null 2>&1; then userdel "$user" 2>/dev/null || true; fi
wait_for 20 useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$user" 2>/dev/null ||
  { echo "could not make the user" >&2; exit 1; }
at_exit wait_for 20 userdel "$user"

top=$cgroot/kelvora-window-$tag
mkdir "$top"
remove_cgroups() {
  local cg pid
  for cg in "$top"/*/ "$top"; do
    [ -d "$cg" ] || continue
    for pid in $(cat "$cg/cgroup.procs" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    wait_for 10 rmdir "$cg" 2>/dev/null || true
  done
}
at_exit remove_cgroups
cg_firefox=$top/app-gnome-firefox-$$.scope
cg_konsole=$top/app-org.kde.konsole@$tag.service
mkdir "$cg_firefox" "$cg_konsole"

ns_a=kvappw-a-$tag ns_p=kvappw-p-$tag
netns_add "$ns_a" "$ns_p"
netns_without_ipv6 "$ns_a" "$ns_p"
veth "$ns_a" va 10.44.1.1/24 "$ns_p" pa 10.44.1.2/24
pin_neighbours "$ns_a" va 10.44.1.1/24 "$ns_p" pa 10.44.1.2/24
ip netns exec "$ns_p" "$python" "$traffic" sink-tcp 5001 "$work/tcp.ready" &
at_exit stop_process $!
ip netns exec "$ns_p" "$python" "$traffic" sink-udp 5002 "$work/udp.ready" &
at_exit stop_process $!
wait_for 10 test -e "$work/tcp.ready"
wait_for 10 test -e "$work/udp.ready"

socket=$work/appd.sock
"$appd" --socket "$socket" >"$work/appd.log" 2>&1 &
appd_pid=$!
at_exit stop_process "$appd_pid"
wait_for 20 test -S "$socket" || { cat "$work/appd.log"; exit 1; }

# The window as the user, on an X display of the test's own.
start_x_session
home=$work/home
mkdir -p "$home/data" "$home/config" "$home/run"
chmod 700 "$home/run"
chown -R "$user:" "$home"
# The accessibility bus of the user's session, started by the user as a
# desktop does: the window joins it as the user, and the screen reader's
# side reads it as root, whom that bus admits too.
start_session_bus
chmod 711 "$session_bus_dir"
bus_service org.a11y.Bus "$(command -v setpriv)" --reuid "$user" --regid "$user" --clear-groups -- \
  "$(command -v env)" XDG_RUNTIME_DIR="$home/run" /usr/libexec/at-spi-bus-launcher
wait_for 10 accessibility_bus_address >/dev/null || { echo "the accessibility bus did not start:" >&2; cat "$session_bus_dir/dbus.log" >&2; exit 1; }
unset AT_SPI_BUS_ADDRESS
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
accessible_py=$test_lib/accessible.py
cp "$kelvora" "$work/kelvora"
as_user() {
  ${exec:-} setpriv --reuid "$user" --regid "$user" --clear-groups -- env HOME="$home" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" DISPLAY="$DISPLAY" KELVORA_APPD_SOCKET="$socket" \
    QT_LOGGING_RULES="kelvora.appdclient.info=true" "$@"
}
# In the background job itself, so that $! is the program.
exec=exec as_user "$work/kelvora" >"$work/kelvora.log" 2>&1 &
pid=$!
at_exit stop_process "$pid"
check "the window reads the service" wait_for 20 grep -q "per-application counts from" "$work/kelvora.log"

in_app() {
  local cg=$1
  shift
  sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cg" \
    ip netns exec "$ns_a" setpriv --reuid "$user" --regid "$user" --clear-groups -- "$@"
}
in_app "$cg_firefox" "$python" "$traffic" tcp 10.44.1.2 5001 $((3 * 1024 * 1024)) &
tcp_pid=$!
in_app "$cg_konsole" "$python" "$traffic" udp 10.44.1.2 5002 $((1024 * 1024)) &
udp_pid=$!
wait_exit "$tcp_pid" 60
check "the TCP transfer ends well" equals "$EXIT_RC" 0
wait_exit "$udp_pid" 60
check "the UDP transfer ends well" equals "$EXIT_RC" 0

# What the service counted for the user's two applications, once it has
# taken in the transfers' last packets: the service folds the kernel's
# counts in about once a second, so the answer is read until two answers a
# fold apart agree and both applications are in it.
service_counts() {
  setpriv --reuid "$user" --regid "$user" --clear-groups -- "$python" "$traffic" query "$socket" >"$work/service.json" &&
    python3 -c '
import json, sys
rows = {}
for r in json.load(open(sys.argv[1]))["rows"]:
    if r["app"] in ("firefox", "org.kde.konsole"):
        a = rows.setdefault(r["app"], [0, 0])
        a[0] += r["received"]
        a[1] += r["sent"]
print(" ".join("%s:%d:%d" % (k, v[0], v[1]) for k, v in sorted(rows.items())))' "$work/service.json"
}
service_apps=
settled_counts() {
  local now
  now=$(service_counts) || return 1
  if [ "$(wc -w <<<"$now")" -eq 2 ] && [ "$now" = "$service_apps" ]; then
    return 0
  fi
  service_apps=$now
  sleep 1.2 # one fold of the service's counts between the two answers
  return 1
}
wait_for 30 settled_counts || true
if ! check "the service counted both applications" test "$(wc -w <<<"$service_apps")" -eq 2; then
  echo "the service's last answer: $(cat "$work/service.json")"
fi

# The page as a screen reader reads it.
if win=$(wait_main_window "$pid"); then
  activate_window "$win"
  ui_click "Приложения" "table cell"
  check "the page lists firefox" ui wait firefox "table cell"
  check "the page lists org.kde.konsole" ui wait org.kde.konsole "table cell"
  # A row as the table reads it: its name, then what it received and sent.
  row=$(ui row firefox "table cell" || true)
  check "firefox's row says it received something" test -n "$(sed -n 2p <<<"$row" | grep -E '[1-9]')"
else
  check "the window appears" false
fi

wait_for 10 catches_sigterm "$pid"
kill "$pid"
wait_exit "$pid" 30
check "the window ends on SIGTERM with code 0" equals "$EXIT_RC" 0
as_user "$work/kelvora" --report --apps --json >"$work/report.json" 2>"$work/report.err"
report_apps=$(python3 -c '
import json, sys
rows = {}
for r in json.load(open(sys.argv[1]))["apps"]:
    a = rows.setdefault(r["app"], [0, 0])
    a[0] += r["received"]
    a[1] += r["sent"]
print(" ".join("%s:%d:%d" % (k, v[0], v[1]) for k, v in sorted(rows.items()) if k in ("firefox", "org.kde.konsole")))' "$work/report.json")
check "the report after the end holds what the service counted" equals "$report_apps" "$service_apps"
check "the report's dates are today's" python3 -c '
import datetime, json, sys
dates = {r["date"] for r in json.load(open(sys.argv[1]))["apps"]}
assert dates <= {datetime.date.today().isoformat()}, dates' "$work/report.json"
history=$(find "$home/data" -name '*.history' | head -n 1)
check "each application's hours add up to its day" python3 -c '
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
days = dict(((d, a), (r, s)) for d, a, r, s in db.execute("SELECT day, application, received, sent FROM application_days"))
hours = {}
for d, a, r, s in db.execute("SELECT day, application, sum(received), sum(sent) FROM application_hours GROUP BY day, application"):
    hours[(d, a)] = (r, s)
assert days and days == hours, (days, hours)' "$history"
report "$work/kelvora.log"
