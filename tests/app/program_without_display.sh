#!/usr/bin/env bash
# Started from a console, with no display and no Qt platform chosen, the
# program prints one Russian line and ends with 1 instead of Qt's abort.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
cp "$binary" "$work/kelvora"

rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$work/kelvora" >"$work/out" 2>"$work/err" || rc=$?
check "it ends with 1" equals "$rc" 1
check "one line on stderr" equals "$(wc -l <"$work/err")" 1
check "the line says in Russian what it needs" equals "$(cat "$work/err")" \
  "Kelvora: для работы нужен графический сеанс, но дисплей не задан (нет переменных DISPLAY и WAYLAND_DISPLAY)."
check "nothing on stdout" equals "$(wc -c <"$work/out")" 0
check "nothing written beside it" equals "$(ls "$work")" "$(printf 'err\nkelvora\nout')"
report
