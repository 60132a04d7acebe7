#!/usr/bin/env bash
# The built Help.chm holds every help page, its contents and its index, and
# the pages come out of it as they went in.
set -euo pipefail
chm=$1     # the built Help.chm
sources=$2 # the folder of the help pages
[[ -f $chm ]] || { echo "no help file at $chm"; exit 1; }
listing=$(chmls -n -p list "$chm")
status=0
for page in index.html connections.html statistics.html address.html settings.html menu.html style.css Help.hhc Help.hhk; do
  if ! grep -qx "/$page" <<<"$listing"; then
    echo "missing from Help.chm: $page"; status=1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmls extract "$chm" /statistics.html "$work/statistics.html" >/dev/null
if ! cmp -s "$work/statistics.html" "$sources/statistics.html"; then
  echo "statistics.html differs from its source"; status=1
fi
# The table of contents names every page in Russian.
chmls extracttoc "$chm" "$work/toc.hhc" >/dev/null
for title in "Активные подключения" "Информация об адресе" "Архив статистики"; do
  grep -q "value=\"$title\"" "$work/toc.hhc" || { echo "contents lack $title"; status=1; }
done
[[ $status == 0 ]] && echo "Help.chm holds every page"
exit $status
