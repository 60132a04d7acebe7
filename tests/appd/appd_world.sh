# Sourced by the service's tests after tests/lib/common.sh: what both need
# before their own users, cgroups and namespaces.
# - the lock that runs them one at a time, across build trees too: beside
#   another test's service and its flood of sockets, a test's applications
#   went uncounted now and then in a full run, a cause not yet understood
#   (without the lock, a file another user made, a test runs as it would
#   alone);
# - root, the system's Python (the users a test makes may not reach
#   another), the traffic script, a work folder those users can enter with
#   $signals where their processes say they are ready;
# - $cgroot, the cgroup v2 hierarchy (a skip without one), and a $tag for
#   the names a test makes.
if exec 9>>/tmp/kelvora-appd-tests.lock; then flock 9; fi
need_root
traffic=$here/appd_traffic.py
python=/usr/bin/python3
[ -x "$python" ] || { echo "SKIP: no /usr/bin/python3"; exit 77; }
make_work_dir
chmod 755 "$work"
signals=$work/signals
mkdir -m 1777 "$signals"
cgroot=$(awk '{for (i = 7; i < NF; i++) if ($i == "-") break; if ($(i + 1) == "cgroup2" && $4 == "/") {print $5; exit}}' /proc/self/mountinfo)
[ -n "$cgroot" ] || { echo "SKIP: no cgroup v2 hierarchy is mounted"; exit 77; }
tag=$$$RANDOM
