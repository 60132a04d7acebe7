#!/usr/bin/env bash
# What software centres read of the program, as installed: the AppStream
# metainfo passes appstreamcli's validation with nothing but its pedantic
# remarks (an http link is one that is not), is named after its component,
# names the desktop entry that is installed beside it, has its summary in
# English and Russian and a screenshot, its links over https, and the date
# of the sources built as its release's: the last commit's, or
# SOURCE_DATE_EPOCH's where a builder sets it.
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

# field id | launchable | summary | summary:LANG | screenshot | links | release-date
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
elif what == "links":
    for e in root.iter():
        if e.tag in ("url", "image"):
            print(e.text)
elif what == "release-date":
    print(root.find("releases/release").get("date"))
PY
}
desktop_entry_line() { grep -qx "$1" "$share/applications/$(field launchable)"; }

check "appstreamcli validates it" appstreamcli validate --no-net --strict "$metainfo"
check "it is named after its component" equals "$(basename "$metainfo" .metainfo.xml)" "$(field id)"
check "the desktop entry it names is installed" test -f "$share/applications/$(field launchable)"
check "... and is the program's" desktop_entry_line "Exec=kelvora"
check "the English summary" equals "$(field summary)" \
  "Watch the traffic of every network interface and keep daily statistics"
check "the Russian summary" equals "$(field summary:ru)" "Трафик сетевых интерфейсов и ежедневная статистика"
check "a screenshot link" grep -q '^https://.*\.png$' <<<"$(field screenshot)"
links_secure() { ! grep -v '^https://' <<<"$(field links)"; }
check "every link is https" links_secure

source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  check "the release's date is the last commit's" equals "$(field release-date)" \
    "$(TZ=UTC git -C "$source_dir" log -1 --format=%cd --date=format-local:%Y-%m-%d)"
fi
# A builder's SOURCE_DATE_EPOCH: the metainfo is made when the tree is
# configured, and only that is done here.
SOURCE_DATE_EPOCH=1700000000 "$cmake" -S "$source_dir" -B "$work/dated" -DKELVORA_BUILD_TESTS=OFF \
  -DKELVORA_BUILD_BENCH=OFF >"$work/dated.log" 2>&1 || { cat "$work/dated.log"; echo "FAIL: configuring"; exit 1; }
metainfo=$(find "$work/dated/packaging" -name '*.metainfo.xml' | head -n 1)
check "... and SOURCE_DATE_EPOCH's where it is set" equals "$(field release-date)" 2023-11-14
report
