#!/usr/bin/env bash
# The archive on the first day of use, in a real X session: with no database
# and no address to count, "Архив статистики" says where the statistics will
# appear; once an address comes up, the same run lists its day in the tree,
# the root says to choose it, and the month lists its record.
#   archive_day_one.sh <kelvora executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir
prepare_kelvora "$1"

# A namespace whose loopback stays down: no interface has an IPv4 address.
ns=kelvora-day-one-$$
ip netns add "$ns"
at_exit ip netns del "$ns"

start_x_session --screen 1024x768x24
start_accessibility_bus
start_kelvora ip netns exec "$ns" env HOME="$work" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
wait_shown_main_window "$pid"
activate_window "$win" || true
xdotool windowmove --sync "$win" 20 20 2>/dev/null || true

# Areas of the screen as the accessibility bus gives them: "x y w h".
page=() tree=()
# dark_in NAME X Y W H: the dark pixels (text) in that area of a new picture.
dark_in() {
  import -window root "$work/$1.png"
  count_pixels "$work/$1.png" "$2" "$3" "$4" "$5" dark
}
page_has_text() { [ "$(dark_in page "${page[@]}")" -gt 50 ]; }
tree_changed() {
  import -window root "$work/tree.png"
  local crop=${tree[2]}x${tree[3]}+${tree[0]}+${tree[1]}
  [ "$(convert "$work/tree.png" -crop "$crop" rgb:- | md5sum)" != "$(convert "$work/empty.png" -crop "$crop" rgb:- | md5sum)" ]
}

ui_click "Архив статистики" "table cell"
empty_text="Статистика появится здесь, когда программа посчитает трафик."
check "the empty archive says where its statistics will appear" wait_for 5 ui find "$empty_text" label
# The archive page's place, where it says so.
read -r -a page <<<"$(ui extents "Статистика" panel || echo 0 0 1 1)"
read -r -a tree <<<"$(ui extents "Разделы" tree || echo 0 0 1 1)"
check "... in letters on the screen" wait_for 5 page_has_text
import -window root "$work/empty.png"
check "nothing is recorded while no address is listed" holds_for 2 page_has_text

ip -n "$ns" link set lo up # 127.0.0.1: the next poll records today
check "the tree gains today's month in the same run" wait_for 5 tree_changed
check "the archive root, no longer empty, says to choose a month or a day" \
  wait_for 5 ui find "Выберите месяц или день в дереве слева, чтобы увидеть его статистику." label
check "... in letters on the screen" wait_for 5 page_has_text
check "the program still runs" process_running "$pid"

xdotool key Right Down # open the archive root and select its month
check "today's month lists its record" wait_for 5 ui find "127.0.0.1" "table cell"
check "... in letters on the screen" wait_for 5 page_has_text
report "$work/kelvora.log"
