#!/usr/bin/env bash
# Today's day in the archive while the program counts, in a real X session
# with real traffic over a veth link: the day is chosen once, a row in it is
# selected, and after traffic its "Получено" moves on the screen reader's
# table, and the totals with it, without the day being chosen again; the
# row stays selected and the tree stays on the day.
#   archive_live_day.sh <kelvora executable>
# Needs root (namespaces); exits 77 otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir
prepare_kelvora "$1"

quiet_pair kld 10.206.0
start_x_session --screen 1024x768x24
start_accessibility_bus
start_kelvora ip netns exec "$nsa" env HOME="$work" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
wait_shown_main_window "$pid"
activate_window "$win" || true
check "the program polls" wait_for 20 polled_once "$pid"

# The row's cell in a column: 1 date, 2 address, 3 received, 4 sent, 5 time.
cell() { ui row "$1" "table cell" | sed -n "${2}p"; }
received_moved() { local now; now=$(cell 10.206.0.1 3) && [ -n "$now" ] && [ "$now" != "$1" ]; }
totals_moved() { local now; now=$(cell Итого 3) && [ -n "$now" ] && [ "$now" != "$1" ]; }
row_selected() { ui selected "Записи архива" tree | grep -x 10.206.0.1 >/dev/null; }
# A cell's "N Kb" or "N Mb" in whole Kb.
kb() { awk '$2 == "b" { print 0 } $2 == "Kb" { print int($1) } $2 == "Mb" { print int($1 * 1024) } $2 == "Gb" { print int($1 * 1048576) }'; }
# The cell has reached N Kb. The list refreshes once a second, also while
# the traffic still flows, so any single reading may hold only part of it.
at_least_kb() { local now; now=$(cell "$1" 3 | kb) && [ -n "$now" ] && [ "$now" -ge "$2" ]; }

# The first poll has recorded today: the archive root, no longer empty,
# says to choose its month or day.
ui_click "Архив статистики" "table cell"
check "the archive has today's records" \
  wait_for 10 ui find "Выберите месяц или день в дереве слева, чтобы увидеть его статистику." label
xdotool key Right Down Right Down # the month, open, and its newest day
today=$(date +%Y.%m.%d)
check "today's day lists the link's address" wait_for 10 ui find 10.206.0.1 "table cell"
check "... on today's date" equals "$(cell 10.206.0.1 1)" "$today"
ui_click 10.206.0.1 "table cell"
check "its row is selected" wait_for 5 row_selected
day_entry=$(ui selected "Разделы" tree)
received=$(cell 10.206.0.1 3)
totals=$(cell Итого 3)

# Echo requests of 1000 data bytes from the peer, 2 s of them.
ip netns exec "$nsb" ping -q -c 200 -i 0.01 -s 1000 -W 1 10.206.0.1 >/dev/null
check "the peer's traffic was received" test "$(link_bytes "$nsa" va | cut -d' ' -f1)" -ge $((200 * 1042))
check "the row's received bytes move on without the day chosen again" wait_for 10 received_moved "$received"
check "... and the totals" wait_for 5 totals_moved "$totals"
check "... to at least the traffic sent (${received} before)" wait_for 10 at_least_kb 10.206.0.1 200
check "... and the totals with it (${totals} before)" wait_for 5 at_least_kb Итого 200
check "the row stays selected" row_selected
check "the tree stays on the day" equals "$(ui selected "Разделы" tree)" "$day_entry"
check "the program still runs" process_running "$pid"
report "$work/kelvora.log"
