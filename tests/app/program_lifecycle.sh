#!/usr/bin/env bash
# The program in a real window: it appears as "Kelvora", and SIGTERM, the
# "Выход" command and closing the window each end it with exit code 0.
set -u
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb-session.sh"
work=$(mktemp -d)
trap 'stop_x_session; rm -rf "$work"' EXIT
start_x_session || exit 1
# A copy of its own, so that what it writes beside itself stays in the test.
cp "$binary" "$work/kelvora"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
failures=0
check() { # name, actual, expected
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

"$work/kelvora" & pid=$!
win=$(wait_window Kelvora) || { echo "FAIL: no window titled Kelvora"; exit 1; }
check "window appears" "$(xdotool getwindowname "$win")" "Kelvora"
kill -TERM "$pid"
wait_exit "$pid"; check "SIGTERM ends it with 0" "$EXIT_RC" 0

"$work/kelvora" & pid=$!
win=$(wait_window Kelvora) || { echo "FAIL: no window on second start"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null; sleep 0.3
window_area "$win"
# The first menu of the bar is "Файл"; its one item is "Выход".
xdotool mousemove $((WX + 15)) $((WY + 10)); sleep 0.2; xdotool click 1; sleep 0.5
[ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/menu.png"
xdotool key Down Return
wait_exit "$pid"; check "Выход ends it with 0" "$EXIT_RC" 0

"$work/kelvora" & pid=$!
win=$(wait_window Kelvora) || { echo "FAIL: no window on third start"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null; sleep 0.3
xdotool key --window "$win" alt+F4
wait_exit "$pid"; check "closing the window ends it with 0" "$EXIT_RC" 0

echo "$((3 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
