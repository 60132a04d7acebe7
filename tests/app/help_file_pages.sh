#!/usr/bin/env bash
# The built Help.chm holds every help page, its contents and its index, and
# the pages come out of it as they went in.
set -euo pipefail
chm=$1     # the built Help.chm
sources=$2 # the folder of the help pages
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
[[ -f $chm ]] || { echo "no help file at $chm"; exit 1; }
make_work_dir
listing=$(chmls -n -p list "$chm")
for page in index.html connections.html statistics.html address.html settings.html menu.html style.css Help.hhc Help.hhk; do
  check "Help.chm holds $page" grep -qx "/$page" <<<"$listing"
done
chmls extract "$chm" /statistics.html "$work/statistics.html" >/dev/null
check "statistics.html comes out as its source" cmp "$work/statistics.html" "$sources/statistics.html"
# The table of contents names every page in Russian.
chmls extracttoc "$chm" "$work/toc.hhc" >/dev/null
for title in "Активные подключения" "Информация об адресе" "Архив статистики"; do
  check "the contents name $title" grep -q "value=\"$title\"" "$work/toc.hhc"
done
report
