#!/usr/bin/env bash
# The main window by keyboard in a real X session: F10 opens the menu bar,
# Tab moves a visible focus frame between the tree and the list and never
# stops on the chart, and Ctrl+Q ends the program with exit code 0.
#   keyboard_and_focus.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
start_accessibility_bus
prepare_kelvora "$binary"

start_kelvora
win=$(wait_main_window "$pid") || { echo "FAIL: no window titled Kelvora"; exit 1; }
activate_window "$win"
ui wait "Разделы" tree >/dev/null || true
# Where the tree and the connections page are on the screen, as the
# accessibility bus tells: "x y w h".
read -r -a tree_area <<<"$(ui extents "Разделы" tree || echo 0 0 1 1)"
read -r -a page_area <<<"$(ui extents "Активные подключения" panel || echo 0 0 1 1)"
# The control that has the focus, as a screen reader reads it out.
focus_on() { local heard; heard=$(ui focused) && [ "$heard" = "$1"$'\t'"$2" ] && return 0; echo "focused: ${heard:-nothing}"; return 1; }

xdotool key F10
check "F10 opens the menu bar" wait_for 5 menu_open "$pid"
xdotool key Escape Escape
check "Escape closes it" wait_for 5 menu_closed "$pid"

# The highlight colour on the tree and on the connections page: a list with
# the focus has a frame of it, besides its selected row.
shot=0
highlight() { # sets TREE and PAGE from a new screenshot
  shot=$((shot + 1))
  import -window root "$work/focus-$shot.png"
  TREE=$(count_pixels "$work/focus-$shot.png" "${tree_area[@]}" highlight)
  PAGE=$(count_pixels "$work/focus-$shot.png" "${page_area[@]}" highlight)
}
# The details panel's values, in navy, where the bus says they are.
details_shown() {
  local area
  area=$(ui extents "Сведения о подключении") || return 1
  import -window root "$work/details.png"
  # shellcheck disable=SC2086 # the four numbers of the area
  (($(count_pixels "$work/details.png" $area navy) > 50))
}
# The frame has gone from one part to the other since the counts given.
frame_moved_to_page() { highlight && ((TREE + 500 < $1 && PAGE > $2 + 500)); }
frame_moved_to_tree() { highlight && ((TREE > $1 + 500 && PAGE + 500 < $2)); }

# The tree has the focus when the window opens.
highlight
xdotool key Tab
check "Tab moves the focus frame from the tree to the list" wait_for 5 frame_moved_to_page "$TREE" "$PAGE"
check "... and a screen reader hears of the list" wait_for 5 focus_on tree "Список подключений"
# Space selects the current row, the first: its details and chart are shown.
xdotool key space
check "the details of the first connection are shown" wait_for 5 details_shown
highlight
xdotool key Tab
check "Tab from the list goes back to the tree, not to the chart" wait_for 5 frame_moved_to_tree "$TREE" "$PAGE"
check "... and a screen reader hears of the tree" wait_for 5 focus_on tree "Разделы"
if [ -n "${SHOT_DIR:-}" ]; then cp "$work"/focus-*.png "$SHOT_DIR/"; fi

xdotool key ctrl+q
wait_exit "$pid"
check "Ctrl+Q ends it with 0" equals "$EXIT_RC" 0

report "$work/kelvora.log"
