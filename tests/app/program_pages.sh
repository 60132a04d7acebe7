#!/usr/bin/env bash
# The program in a real X session with a small database: the tree switches
# between the pages by mouse and keyboard, and each page draws something of
# its own. Runs the screenshot script into a folder of its own.
#   program_pages.sh <kelvora executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
bash "$here/../../scripts/screenshots.sh" "$work" "$1" >/dev/null
for page in connections archive address-information; do
  check "a picture of the $page page" test -s "$work/$page.png"
done
# Different pages, different pictures: the clicks and keys reached the tree.
check "the three pages look different" equals "$(md5sum "$work"/*.png | cut -d' ' -f1 | sort -u | wc -l)" 3
report
