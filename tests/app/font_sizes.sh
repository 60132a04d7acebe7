#!/usr/bin/env bash
# The windows at the desktop's font and scale, on real X displays with a
# window manager: the widget tests at 9, 11 and 14 pt on a 1280x1024 screen;
# then, on a 1280x800 screen at QT_SCALE_FACTOR=1.5, the widget tests at the
# usual font and the program itself, whose window with its frame must lie
# within the screen.
#   font_sizes.sh <kelvora executable> <test_font_sizes executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
binary=$1 widget_tests=$2
make_work_dir
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb HOME=$work

begin_part "9, 11 and 14 pt on 1280x1024"
start_x_session --screen 1280x1024x24
check "every text fits and the windows fit the screen" "$widget_tests"

begin_part "scale 1.5 on 1280x800"
start_x_session --screen 1280x800x24
export QT_SCALE_FACTOR=1.5
check "every text fits at the usual font and the windows fit the screen" \
  "$widget_tests" --gtest_filter='*Points9*'

prepare_kelvora "$binary"
start_kelvora
# The frame's widths (left, right, top, bottom) that the window manager
# gives the window once it has framed it.
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' '; }
framed() { [ -n "$(frame_extents "$1")" ]; }
# The window with its frame lies within the screen.
fits_the_screen() {
  local left right top bottom
  window_area "$1"
  IFS=, read -r left right top bottom <<<"$(frame_extents "$1")"
  if ((WX - left < 0 || WY - top < 0 || WX + WW + right > 1280 || WY + WH + bottom > 800)); then
    echo "the frame of ${WW}x$WH+$WX+$WY with $left,$right,$top,$bottom leaves the 1280x800 screen"
    return 1
  fi
}
if win=$(wait_main_window "$pid") && wait_for 10 is_viewable "$win" && wait_for 10 framed "$win"; then
  check "the program's window with its frame fits the screen" fits_the_screen "$win"
else
  check "the program's window appears" false
fi
report "$work/kelvora.log"
