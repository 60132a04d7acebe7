#!/usr/bin/env bash
# What software centres read of the program, as installed: the AppStream
# metainfo passes appstreamcli's validation, is named after its component,
# names the desktop entry that is installed beside it, and has its summary
# in English and Russian and a screenshot.
#   software_centre_metainfo.sh <build folder> <cmake> <data folder name>
set -euo pipefail
build=$1 cmake=$2 datadir=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "cmake --install failed"; exit 1; }
share=$work/prefix/$datadir
metainfo=$(find "$share/metainfo" -name '*.metainfo.xml' 2>/dev/null | head -n 1)
[ -n "$metainfo" ] || { echo "FAIL: no metainfo installed in $share/metainfo"; exit 1; }

# field id | launchable | summary | summary:LANG | screenshot
field() {
  python3 - "$metainfo" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
what = sys.argv[2]
if what == "id":
    print(root.find("id").text)
elif what == "launchable":
    print(root.find("launchable[@type='desktop-id']").text)
elif what.startswith("summary"):
    want = what.partition(":")[2] or None
    print(next(s.text for s in root.findall("summary") if s.get(lang) == want))
elif what == "screenshot":
    print(root.find("screenshots/screenshot[@type='default']/image").text)
PY
}
desktop_entry_line() { grep -qx "$1" "$share/applications/$(field launchable)"; }

check "appstreamcli validates it" appstreamcli validate --no-net "$metainfo"
check "it is named after its component" equals "$(basename "$metainfo" .metainfo.xml)" "$(field id)"
check "the desktop entry it names is installed" test -f "$share/applications/$(field launchable)"
check "... and is the program's" desktop_entry_line "Exec=kelvora"
check "the English summary" equals "$(field summary)" \
  "Watch the traffic of every network interface and keep daily statistics"
check "the Russian summary" equals "$(field summary:ru)" "Трафик сетевых интерфейсов и ежедневная статистика"
check "a screenshot link" grep -q '^https\?://.*\.png$' <<<"$(field screenshot)"
report
