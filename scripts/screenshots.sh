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
. "$top/tests/lib/common.sh"

if [ ! -x "$exe" ]; then
  cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
  cmake --build "$top/build" --target kelvora
fi
for tool in Xvfb xdotool xprop xwininfo import convert openbox python3; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

make_work_dir
prepare_kelvora "$exe"

# The database beside the executable. Today's record of 127.0.0.1 carries a
# speed history, so the chart has something to show the moment its row is
# selected.
python3 - "$work/kelvora.db" <<'PY'
import datetime, math, sys
from kelvora_db import Record, write

today = datetime.date.today()
records = []
def add(addr, date, received, sent, duration, samples=()):
    samples = list(samples)
    records.append(Record(addr, date, duration, max(samples, default=0), 0, received, sent, samples))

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
write(sys.argv[1], records)
PY

# Its fine history beside it: today's 5-minute buckets of 127.0.0.1 since
# the morning, with a burst early on, for "За сегодня" to draw.
python3 - "$work/kelvora.history" <<'PY'
import datetime, math, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
for table in ('five_minutes', 'hours'):
    db.execute(f'CREATE TABLE {table} (day INTEGER NOT NULL, start INTEGER NOT NULL, '
               'address INTEGER NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL, online_ms INTEGER NOT NULL, '
               'max_receive_speed INTEGER NOT NULL, max_send_speed INTEGER NOT NULL, PRIMARY KEY (day, start, address)) '
               'WITHOUT ROWID')
today = datetime.date.today()
day = (today - datetime.date(1899, 12, 30)).days
midnight = int(time.mktime(today.timetuple()))
now = int(time.time()) // 300 * 300
loopback = 127 | 1 << 24  # first octet in the lowest byte
hours = {}
for start in range(midnight + 7 * 3600, now, 300):
    i = (start - midnight) // 300
    rate = 90000 + 70000 * math.sin(i / 9.0) + 30000 * math.sin(i / 2.3)  # bytes per second
    if 8 * 3600 <= start - midnight < 8 * 3600 + 300:
        rate = 340000  # the morning's burst, under the record's highest speed
    rx, tx = int(max(rate, 5000) * 300), int(max(rate, 5000) * 300 * 0.3)
    row = (day, start, loopback, rx, tx, 300000, min(int(rate * 1.1), 370000), int(rate * 0.4))
    db.execute('INSERT INTO five_minutes VALUES (?, ?, ?, ?, ?, ?, ?, ?)', row)
    h = hours.setdefault(start // 3600 * 3600, [0, 0, 0, 0, 0])
    h[0] += rx; h[1] += tx; h[2] += 300000; h[3] = max(h[3], row[6]); h[4] = max(h[4], row[7])
for start, (rx, tx, ms, mr, ms2) in hours.items():
    db.execute('INSERT INTO hours VALUES (?, ?, ?, ?, ?, ?, ?, ?)', (day, start, loopback, rx, tx, ms, mr, ms2))
db.commit()
db.close()
PY

start_x_session --screen 1024x768x24
start_kelvora env HOME="$work" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
if ! win=$(wait_main_window "$pid") || ! wait_for 10 is_viewable "$win"; then
  echo "screenshots: the window did not appear" >&2
  cat "$work/kelvora.log" >&2
  exit 1
fi
activate_window "$win" || true
xdotool windowmove --sync "$win" 20 20 2>/dev/null || true
window_area "$win"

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
at_exit stop_process $!
# The history itself takes time: sixteen ticks fill the list and add samples.
sleep 8

# Positions inside the window's client area. The tree's entries are 34 pixels
# high below an 8-pixel margin; the connection list's first row lies under
# the page caption and the list header.
menu=$((WH - 519)) # the menu bar's height above the client area
click() { click_at $((WX + $1)) $((WY + $2)); }
tree_entry() { click 100 $((menu + 8 + $1 * 34 + 17)); }
# shows PAGE KIND X Y W H MIN: the page's picture, taken again, has more than
# MIN pixels of the colour family in that area of the window.
shows() {
  import -window "$win" "$out/$1.png"
  [ "$(count_pixels "$out/$1.png" "$3" "$4" "$5" "$6" "$2")" -gt "$7" ]
}
# differs PAGE OTHER X Y W H: the page's picture, taken again, is no longer
# the other page's in that area.
differs() {
  import -window "$win" "$out/$1.png"
  local crop=$5x$6+$3+$4
  [ "$(convert "$out/$1.png" -crop "$crop" rgb:- | md5sum)" != "$(convert "$out/$2.png" -crop "$crop" rgb:- | md5sum)" ]
}
caption=(240 $((menu + 8)) 480 20) # the page's caption

tree_entry 0                                 # "Активные подключения"
click 300 $((menu + 8 + 20 + 4 + 24 + 8))   # the first row of the list
# The selected row's panel draws its speed chart.
wait_for 5 shows connections red 230 $((menu + 8 + 20 + 240)) 480 200 20 ||
  echo "screenshots: no chart in the connections panel" >&2
echo "$out/connections.png"

tree_entry 1                                 # "Информация об адресе"
wait_for 5 differs address-information connections "${caption[@]}" ||
  echo "screenshots: the address information page did not come up" >&2
echo "$out/address-information.png"

tree_entry 3                                 # "Архив статистики", under "Лимиты трафика"
xdotool key Right Down                       # open it and select the newest month, its chart over its list
wait_for 5 shows archive dark 250 $((menu + 290)) 540 100 100 ||
  echo "screenshots: the archive lists no month" >&2
echo "$out/archive.png"
