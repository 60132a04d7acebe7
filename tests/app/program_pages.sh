#!/usr/bin/env bash
# The program in a real X session with a small database: the tree switches
# between the pages by mouse and keyboard, and each page draws something of
# its own. Runs the screenshot script into a folder of its own.
#   program_pages.sh <kelvora executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$here/../../scripts/screenshots.sh" "$out" "$1" >/dev/null
for page in connections archive address-information; do
  [ -s "$out/$page.png" ] || { echo "no picture of the $page page"; exit 1; }
done
# Different pages, different pictures: the clicks and keys reached the tree.
sums=$(md5sum "$out"/*.png | cut -d' ' -f1 | sort -u | wc -l)
[ "$sums" -eq 3 ] || { echo "the pages look alike: the tree did not switch them"; exit 1; }
echo "three pages drawn"
