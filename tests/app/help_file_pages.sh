#!/usr/bin/env bash
# The help pages as they reach the user, both ways: the built Help.chm holds
# every page, its contents and its index, and the pages come out of it as
# they went in; and the HTML copy that F1 opens in the browser, beside the
# built executable and as installed, holds every page unchanged and every
# page it links to.
#   help_file_pages.sh <executable folder> <help sources> <build folder> <cmake> <data folder name>
set -euo pipefail
exe_dir=$1 sources=$2 build=$3 cmake=$4 datadir=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
make_work_dir
pages=(index.html connections.html statistics.html address.html quotas.html settings.html menu.html style.css)

chm=$exe_dir/Help.chm
[[ -f $chm ]] || { echo "no help file at $chm"; exit 1; }
listing=$(chmls -n -p list "$chm")
for page in "${pages[@]}" Help.hhc Help.hhk; do
  check "Help.chm holds $page" grep -qx "/$page" <<<"$listing"
done
chmls extract "$chm" /statistics.html "$work/statistics.html" >/dev/null
check "statistics.html comes out as its source" cmp "$work/statistics.html" "$sources/statistics.html"
# The table of contents names every page in Russian.
chmls extracttoc "$chm" "$work/toc.hhc" >/dev/null
for title in "Активные подключения" "Информация об адресе" "Лимиты трафика" "Архив статистики"; do
  check "the contents name $title" grep -q "value=\"$title\"" "$work/toc.hhc"
done

# links_resolve FOLDER: every page's links to other files of the help
# (no scheme, no bare anchor) name a file in FOLDER.
links_resolve() {
  local page target missing=0
  for page in "$1"/*.html; do
    while read -r target; do
      target=${target%%#*}
      [ -n "$target" ] || continue
      if [ ! -f "$1/$target" ]; then
        echo "${page##*/} links to $target, which is not there"
        missing=1
      fi
    done < <(grep -o '\(href\|src\)="[^":]*"' "$page" | sed 's/^[a-z]*="\(.*\)"$/\1/')
  done
  return $missing
}

# html_copy WHERE FOLDER: the pages in FOLDER are the sources, whole.
html_copy() {
  local page
  for page in "${pages[@]}"; do
    check "$1: $page is its source" cmp "$2/$page" "$sources/$page"
  done
  check "$1: every link of the pages resolves" links_resolve "$2"
}

html_copy "beside the executable" "$exe_dir/help"

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "cmake --install failed"; exit 1; }
installed=$work/prefix/$datadir/kelvora
html_copy "installed" "$installed/help"
check "installed: Help.chm stays beside the pages" cmp "$installed/Help.chm" "$chm"
report
