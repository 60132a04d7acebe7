#!/usr/bin/env bash
# Starts Kelvora under a private Xvfb server with a small statistics database
# and writes a PNG of each page: the active connections with a selected row
# and its speed chart, the statistics archive with a month selected, and the
# address information page.
#
#   scripts/screenshots.sh [output folder] [kelvora executable]
#
# The folder defaults to build/screenshots, the executable to build/app/kelvora
# (built first when missing). The program runs from a copy in a temporary
# folder, so neither the build's database nor the user's settings are touched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/screenshots}
exe=${2:-$top/build/app/kelvora}

if [ ! -x "$exe" ]; then
  cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
  cmake --build "$top/build" --target kelvora
fi
for tool in Xvfb xdotool xdpyinfo import openbox python3; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$exe" "$work/kelvora"
mkdir -p "$work/config" "$work/data"

# The database beside the executable: little-endian, a record count, then per
# record IP, Date, Duration, MaxSpeed, MinSpeed, Received, Sent, the sample
# count and the samples. Today's record of 127.0.0.1 carries a speed history,
# so the chart has something to show the moment its row is selected.
python3 - "$work/kelvora.db" <<'EOF'
import datetime, math, struct, sys

def day_number(d):
    return (d - datetime.date(1899, 12, 30)).days

def ip(dotted):
    return struct.unpack('<I', bytes(int(p) for p in dotted.split('.')))[0]

today = datetime.date.today()
records = []
def add(addr, date, received, sent, duration, samples=()):
    samples = list(samples)
    records.append((ip(addr), day_number(date), duration, max(samples, default=0), 0,
                    received, sent, samples))

month_ago = (today.replace(day=1) - datetime.timedelta(days=1)).replace(day=12)
for d, rx, tx, up in [(month_ago, 734003200, 52428800, 12400.0),
                      (month_ago + datetime.timedelta(days=3), 1288490188, 88080384, 25320.0),
                      (month_ago + datetime.timedelta(days=9), 268435456, 20971520, 5400.0)]:
    add('192.168.1.34', d, rx, tx, up)
add('10.8.0.6', month_ago + datetime.timedelta(days=9), 15728640, 4194304, 3600.0)
for back in (6, 4, 3, 1):
    d = today - datetime.timedelta(days=back)
    add('192.168.1.34', d, 419430400 + back * 73400320, 31457280 + back * 5242880, 14400.0 + back * 1800)
    if back % 2:
        add('10.8.0.6', d, 5242880 * back, 1048576 * back, 1800.0 * back)
wave = [int(180000 + 140000 * math.sin(i / 6.0) + 60000 * math.sin(i / 1.7)) for i in range(70)]
add('127.0.0.1', today, 214748364, 12582912, 7325.0, [max(0, s) for s in wave])

with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<i', len(records)))
    for (a, date, duration, mx, mn, rx, tx, samples) in records:
        f.write(struct.pack('<Iidiiqqi', a, date, duration, mx, mn, rx, tx, len(samples)))
        f.write(struct.pack('<%di' % len(samples), *samples))
EOF

n=
for candidate in $(seq 150 199); do
  if [ ! -e "/tmp/.X11-unix/X$candidate" ] && [ ! -e "/tmp/.X$candidate-lock" ]; then n=$candidate; break; fi
done
[ -n "$n" ] || { echo "screenshots: no free display" >&2; exit 1; }
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "screenshots: Xvfb did not start on $DISPLAY" >&2; exit 1; }
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=xcb "$work/kelvora" >"$work/kelvora.log" 2>&1 &
pids+=($!)

win=
for _ in $(seq 150); do
  win=$(xdotool search --onlyvisible --name '^Kelvora$' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "screenshots: the window did not appear" >&2; cat "$work/kelvora.log" >&2; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool windowmove --sync "$win" 20 20 2>/dev/null || true

# Traffic on the loopback interface at a changing rate, so that the chart of
# 127.0.0.1 has a live history to show.
python3 - <<'PY' &
import math, socket, time
rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rx.bind(('127.0.0.1', 0))
rx.setblocking(False)
tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
payload = b'k' * 8192
start = time.time()
while time.time() - start < 10:
    t = time.time() - start
    rate = 150000 + 110000 * math.sin(t * 1.3) + 50000 * math.sin(t * 4.1)  # bytes per second
    tx.sendto(payload, rx.getsockname())
    try:
        while True:
            rx.recv(65536)
    except BlockingIOError:
        pass
    time.sleep(len(payload) / max(rate, 20000))
PY
pids+=($!)
sleep 8 # sixteen ticks: the list fills and the accounting adds samples

# Positions inside the window's client area. The tree's entries are 38 pixels
# high below an 8-pixel margin; the connection list's first row lies under
# the page caption and the list header.
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.3; }
shot() { import -window "$win" "$out/$1.png"; echo "$out/$1.png"; }
menu=$(xwininfo -id "$win" | awk '/Height:/ {print $2}')
menu=$(( menu - 519 )) # the menu bar's height above the client area

click 100 $(( menu + 8 + 19 ))              # "Активные подключения"
lo_row=$(( menu + 8 + 20 + 4 + 24 + 8 ))  # the first row of the list
click 300 "$lo_row"
sleep 1.2 # two ticks redraw the selected row's panel
shot connections

click 100 $(( menu + 8 + 38 + 19 ))        # "Информация об адресе"
shot address-information

click 100 $(( menu + 8 + 2 * 38 + 19 ))    # "Архив статистики"
xdotool key --window "$win" Right Down    # open it and select the newest month
sleep 0.5
shot archive
