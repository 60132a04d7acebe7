#!/usr/bin/env bash
# The window's command line on the real program. A mistyped option, or a
# value missing at the end, is one line on stderr in the report's words and
# exit code 2, told before the program looks for a display. Qt's own options,
# with their values, and the program's --textfile-dir start the window.
#   program_command_line.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
prepare_offscreen_kelvora "$binary"

# refused LINE ARG...: without a display, the program ends with 2 and that
# one line on stderr, nothing on stdout.
refused() {
  local line=$1 rc=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/kelvora" "$@" >"$work/out" 2>"$work/err" || rc=$?
  equals "exit $rc, stderr: $(cat "$work/err"), stdout bytes: $(wc -c <"$work/out")" \
    "exit 2, stderr: $line, stdout bytes: 0"
}

# A table: the line on stderr | the arguments.
while IFS='|' read -r line args; do
  read -r -a argv <<<"$args"
  check "refused: $args" refused "$line" "${argv[@]}"
done <<'CASES'
kelvora: Unknown option 'reprot'.|--reprot
kelvora: Unknown option 'reprot'.|--report --reprot
kelvora: Unknown option 'x'.|-x
kelvora: Unknown options: a, b.|--a --b
kelvora: Unknown option 'reprot'.|--textfile-dir /tmp --reprot
kelvora: Unknown option 'reprot'.|-platform offscreen --reprot
kelvora: Unknown option 'reprot'.|-style fusion -reverse --reprot
kelvora: Unknown option 'platform'.|--platform=offscreen
kelvora: Missing value after '--textfile-dir'.|--textfile-dir
kelvora: --textfile-dir needs a folder.|--textfile-dir=
kelvora: Missing value after '-platform'.|-platform
kelvora: Missing value after '--style'.|--style
kelvora: Missing value after '-display'.|-reverse -display
CASES

# started ARG...: the program starts its window with these arguments (in
# $QPA, offscreen unless they choose the platform), says nothing of its
# command line and ends with 0 at SIGTERM.
started() {
  : >"$work/kelvora.log"
  env ${QPA:+QT_QPA_PLATFORM=$QPA} "$work/kelvora" "$@" >>"$work/kelvora.log" 2>&1 &
  pid=$!
  at_exit stop_process "$pid"
  if ! wait_for 20 catches_sigterm "$pid"; then
    echo "it did not start:"
    cat "$work/kelvora.log"
    stop_process "$pid"
    return 1
  fi
  kill -TERM "$pid"
  wait_exit "$pid"
  equals "exit $EXIT_RC, $(grep -c '^kelvora: ' "$work/kelvora.log" || true) lines about the command line" \
    "exit 0, 0 lines about the command line"
}

metrics=$work/metrics
mkdir -p "$metrics"
unset QT_QPA_PLATFORM
while IFS='|' read -r qpa args; do
  read -r -a argv <<<"$args"
  QPA=$qpa
  check "started: $args" started "${argv[@]}"
done <<CASES
|-platform offscreen -reverse -widgetcount -qdebug -qdevel
|--platform offscreen --style fusion --stylesheet /dev/null --session 1234abcd --name kv
offscreen|-style=fusion -stylesheet=/dev/null --qmljsdebugger=port:3768 -testability -nograb -dograb
offscreen|-display :99 -visual 0x21 -geometry 640x480+10+10 -title Kelvora -icon /dev/null -plugin none
offscreen|-qwindowgeometry 640x480 -qwindowtitle Kelvora -qwindowicon /dev/null -platformtheme none -platformpluginpath /nonexistent -qmljsdebugger port:3768
offscreen|-reverse positional words --textfile-dir=$metrics -style fusion
CASES
check "... and --textfile-dir reached the program" test -s "$metrics/kelvora.prom"

# On X, where the xcb platform takes its own options.
start_x_session
export QT_QPA_PLATFORM=xcb
QPA=
check "started on X: -display -name -geometry -title" \
  started -display "$DISPLAY" -name kv -geometry 700x500+0+0 -title Kelvora --textfile-dir "$metrics"

report "$work/kelvora.log"
