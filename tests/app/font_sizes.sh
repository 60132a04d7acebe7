#!/usr/bin/env bash
# The windows at the desktop's font and scale, on real X displays with a
# window manager: the widget tests at 9, 11 and 14 pt on a 1280x1024 screen,
# and there the program itself at a desktop font of 9 and of 14 pt, set in
# GTK's settings as GNOME or Xfce set it, read by Qt's GTK platform theme;
# then, on a 1280x800 screen at QT_SCALE_FACTOR=1.5, the widget tests at the
# usual font and the program. The program's window, with its frame, must
# lie within the screen each time.
#   font_sizes.sh <kelvora executable> <test_font_sizes executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
binary=$1 widget_tests=$2
make_work_dir
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb HOME=$work

prepare_kelvora "$binary"
# The frame's widths (left, right, top, bottom) that the window manager
# gives the window once it has framed it.
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' '; }
framed() { [ -n "$(frame_extents "$1")" ]; }
# fits_the_screen WINDOW WIDTH HEIGHT: the window with its frame lies
# within a screen of that size.
fits_the_screen() {
  local left right top bottom
  window_area "$1"
  IFS=, read -r left right top bottom <<<"$(frame_extents "$1")"
  if ((WX - left < 0 || WY - top < 0 || WX + WW + right > $2 || WY + WH + bottom > $3)); then
    echo "the frame of ${WW}x$WH+$WX+$WY with $left,$right,$top,$bottom leaves the $2x$3 screen"
    return 1
  fi
}
# run_program SCREEN_WIDTH SCREEN_HEIGHT [VAR=VALUE...]: the program with
# that environment, until its window is framed; checks that it fits the
# screen, and sets WW and WH to its size. The program ends then.
run_program() {
  local screen_width=$1 screen_height=$2 win
  shift 2
  start_kelvora env "$@"
  if win=$(wait_main_window "$pid") && wait_for 10 is_viewable "$win" && wait_for 10 framed "$win"; then
    check "the program's window with its frame fits the screen" fits_the_screen "$win" "$screen_width" "$screen_height"
    window_area "$win"
  else
    check "the program's window appears" false
    WW=0 WH=0
  fi
  stop_process "$pid"
}

begin_part "9, 11 and 14 pt on 1280x1024"
start_x_session --screen 1280x1024x24
check "every text fits and the windows fit the screen" "$widget_tests"

begin_part "the desktop's font in GTK's settings"
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
desktop_font() { printf '[Settings]\ngtk-font-name=DejaVu Sans %s\n' "$1" >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"; }
desktop_font 9
run_program 1280 1024 QT_QPA_PLATFORMTHEME=gtk3
usual=$WW
desktop_font 14
run_program 1280 1024 QT_QPA_PLATFORMTHEME=gtk3
# The tree and the list alone grow by a third at 14 pt.
check "the window grows with the desktop's font" test "$WW" -gt $((usual * 5 / 4))

begin_part "scale 1.5 on 1280x800"
start_x_session --screen 1280x800x24
export QT_SCALE_FACTOR=1.5
check "every text fits at the usual font and the windows fit the screen" \
  "$widget_tests" --gtest_filter='FontSizes.*/Points9'
run_program 1280 800
report "$work/kelvora.log"
