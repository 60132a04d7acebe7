#!/usr/bin/env bash
# The desktop's "open" on a real X display, as the program does it: with a
# launcher (xdg-open) on the PATH the target reaches it and the shell reports
# success; with none, or one that cannot be started, the shell reports
# failure, which the window turns into a box with the link.
#   desktop_shell_launcher.sh <open_with_desktop_shell>
set -euo pipefail
opener=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
start_x_session
# Nothing of the caller's desktop may stand in for the launcher: Qt also
# tries $BROWSER, $DEFAULT_BROWSER and the desktop's own openers.
unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION

mkdir -p "$work/none" "$work/launcher" "$work/broken" "$work/pages"
# A launcher that writes down what it was given, one argument a line.
cat >"$work/launcher/xdg-open" <<SCRIPT
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$work/opened"
SCRIPT
# One that finds no browser behind it: it says so only by its status.
mkdir -p "$work/nobrowser"
cat >"$work/nobrowser/xdg-open" <<'SCRIPT'
#!/bin/sh
echo "xdg-open: no method available for opening '$1'" >&2
exit 3
SCRIPT
chmod 755 "$work/nobrowser/xdg-open"
# One that is there but cannot run: its interpreter is missing.
printf '#!/nonexistent/sh\nexit 0\n' >"$work/broken/xdg-open"
chmod 755 "$work/launcher/xdg-open" "$work/broken/xdg-open"
page="$work/pages/справка index.html"
echo '<!DOCTYPE html>' >"$page"

# open PATH TARGET: runs the opener with only PATH to find a launcher in;
# sets $rc and $err.
open() {
  rc=0
  err=$(PATH=$1 "$opener" "$2" 2>&1 >/dev/null) || rc=$?
}
opened_lines() { [ -f "$work/opened" ] && [ "$(wc -l <"$work/opened")" -ge "$1" ]; }

open "$work/launcher" "$page"
check "with a launcher, a file opens" equals "$rc" 0
check "... and the launcher gets its file URL" wait_for 10 opened_lines 1
check "... encoded as a URL" equals "$(sed -n 1p "$work/opened" 2>/dev/null)" \
  "file://$work/pages/%D1%81%D0%BF%D1%80%D0%B0%D0%B2%D0%BA%D0%B0%20index.html"
open "$work/launcher" "mailto:support@kelvora.example.org"
check "with a launcher, a mail link opens" equals "$rc" 0
open "$work/launcher" "http://kelvora.example.org"
check "with a launcher, a web address opens" equals "$rc" 0
check "... both reach it as given" wait_for 10 opened_lines 3
check "... in order" equals "$(sed -n 2,3p "$work/opened" 2>/dev/null)" \
  $'mailto:support@kelvora.example.org\nhttp://kelvora.example.org'

for kind in none broken; do
  for target in "$page" "mailto:support@kelvora.example.org" "http://kelvora.example.org"; do
    open "$work/$kind" "$target"
    check "launcher $kind: $target is reported as not opened" equals "$rc" 1
    check "... with what could not be opened" grep -q "^Cannot open .*: no program on this desktop opens it" <<<"$err"
  done
done
open "$work/nobrowser" "http://kelvora.example.org"
check "a launcher that finds no browser: not opened" equals "$rc" 1
check "... with the launcher's own reason" \
  grep -q "^Cannot open http://kelvora.example.org: xdg-open: no method available for opening 'http://kelvora.example.org'$" <<<"$err"

report
