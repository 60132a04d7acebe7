#!/usr/bin/env bash
# Started from a console, with no display and no Qt platform chosen, the
# program prints one Russian line and ends with 1 instead of Qt's abort.
set -euo pipefail
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$binary" "$work/kelvora"

rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$work/kelvora" >"$work/out" 2>"$work/err" || rc=$?
failures=0
expect() { # what, actual, expected
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}
expect "exit code" "$rc" 1
expect "one line on stderr" "$(wc -l <"$work/err")" 1
expect "the line is the Russian one" "$(cat "$work/err")" \
  "Kelvora: для работы нужен графический сеанс, но дисплей не задан (нет переменных DISPLAY и WAYLAND_DISPLAY)."
expect "nothing on stdout" "$(wc -c <"$work/out")" 0
expect "no database written" "$(ls "$work")" "$(printf 'err\nkelvora\nout')"
exit $((failures > 0))
