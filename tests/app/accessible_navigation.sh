#!/usr/bin/env bash
# The program as a screen reader user meets it: on the accessibility bus of
# a session of its own, every page, menu, the tray icon's menu, the details
# panel, the caps' rule dialog and the About dialog are gone through, and
# every control shown there must have a name, a role and a description; a
# control without one is named with its role and its path from the window.
# Then Tab walks the focus through the window, and each control it stops at
# must be named.
#   accessible_navigation.sh <kelvora executable>
# Needs root (a namespace with a link of known addresses); exits 77 otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

quiet_pair kan 10.73.1
start_x_session --tray
start_accessibility_bus
prepare_kelvora "$1"
python3 "$here/../acceptance/write_fixture_db.py" "$work/kelvora.db"
start_kelvora ip netns exec "$nsa"
win=$(wait_main_window "$pid") || { echo "FAIL: no main window"; cat "$work/kelvora.log"; exit 1; }
check "the tray icon is embedded" wait_for 10 tray_icon_embedded "$pid"
activate_window "$win"

# has NAME ROLE...: each pair is shown on the bus with that name and role.
has() {
  local missing=
  while [ $# -gt 0 ]; do
    ui find "$1" "$2" >/dev/null 2>&1 || missing+="  $2 '$1'"$'\n'
    shift 2
  done
  [ -z "$missing" ] || { printf 'not found:\n%s' "$missing"; return 1; }
}
# check_has WHAT NAME ROLE...: has, once the page has had time to show them.
check_has() {
  local what=$1
  shift
  wait_for 5 has "$@" >/dev/null 2>&1 || true
  check "$what" has "$@"
}
# Everything shown under the named object has a name, a role and a
# description.
all_named() { ui unnamed "$@"; }

check "the window is on the accessibility bus" ui wait "Kelvora" frame

# --- the connections page, with the details of a link --------------------------
ui_click "Активные подключения" "table cell"
ui wait 10.73.1.1 "table cell" >/dev/null || true
ui_click 10.73.1.1 "table cell"
check_has "the connections page has its controls" \
  "Kelvora" frame "Главное меню" "menu bar" "Разделы" tree \
  "Активные подключения" "table cell" "Информация об адресе" "table cell" "Архив статистики" "table cell" \
  "Список подключений" tree "IP" "table column header" "Тип подключения" "table column header" \
  "Получено" "table column header" "Отправлено" "table column header" \
  "Подробности о подключении" "" "График скорости" "" \
  "Тип: *" label "Скорость: *" label "MAC-адрес: *" label "MTU: *" label "Получено: *" label "Отправлено: *" label \
  "Макс: *" label "Текущая: *" label "Длительность: *" label
check "... each named and described" all_named "Kelvora" frame
description=$(ui description "График скорости" || true)
check "... the current and the highest speed" test -n "$(grep -E 'текущая .*, наибольшая .*' <<<"$description")"

# --- the address page ------------------------------------------------------------
ui_click "Информация об адресе" "table cell"
check_has "the address page has its controls" \
  "Информация об адресе" panel "Адрес" panel "Адрес" text "Получить информацию" "push button" \
  "Информация об адресе" text
check "... each named and described" all_named "Kelvora" frame
check "the address's description is the hint" equals "$(ui description "Адрес" text)" \
  'Введите текстовый адрес или IP и нажмите кнопку "Получить информацию".'

# --- the archive: a month ----------------------------------------------------------
ui_click "Архив статистики" "table cell"
xdotool key Right Down
check_has "the archive page has its controls" \
  "Статистика" panel "Записи архива" tree "Дата" "table column header" "IP" "table column header" \
  "Получено" "table column header" "Отправлено" "table column header" "Длительность" "table column header" \
  "Итого" "table cell" "Все адреса" "table cell"
check "... each named and described" all_named "Kelvora" frame
check "a column header is described" equals "$(ui description "Длительность" "table column header")" \
  "Время в сети за день"

# --- the data caps page and its rule dialog ----------------------------------------------
ui_click "Лимиты трафика" "table cell"
check_has "the caps page has its controls" \
  "Лимиты трафика" tree "Добавить правило" "push button" "Изменить правило" "push button" \
  "Удалить правило" "push button" "Файл правил" label
check "... each named and described" all_named "Kelvora" frame
ui_click "Добавить правило" "push button"
check "the rule dialog opens" wait_window "Новый лимит трафика"
check_has "the rule dialog has its controls" \
  "Название" text "Адреса" text "Лимит" text "Начало цикла" "spin button" "Предупреждения, проценты" text \
  "ОК" "push button" "Отмена" "push button"
check "... each named and described" all_named "Новый лимит трафика" dialog
ui_click "Отмена" "push button"
check "the rule dialog closes" wait_for 5 window_closed "Новый лимит трафика"

# --- the menus of the bar -----------------------------------------------------------
# menu TITLE ITEM...: the menu opens from its title and shows its items,
# each named, and closes again.
menu() {
  local title=$1
  shift
  ui_click "$title" "menu item"
  wait_for 5 menu_open "$pid" || { echo "the menu $title did not open"; return 1; }
  local args=("$title" "popup menu") item
  for item; do args+=("$item" "menu item"); done
  has "${args[@]}" && all_named "$title" "popup menu"
  local rc=$?
  xdotool key Escape
  wait_for 5 menu_closed "$pid" || true
  return $rc
}
check "the menu Файл" menu "Файл" "Выход"
check "the menu Опции" menu "Опции" "Автозагрузка" "Запускаться в скрытом режиме" "Скорость в значке"
check "the menu Справка" menu "Справка" "Справка" "Написать письмо" "Сайт" "Проверить наличие обновлений" \
  "О программе"

# --- the tray icon's menu ------------------------------------------------------------
# Qt leaves popup menus out of the application's children: the menu is read
# as a screen reader reads it, item by item as the focus reaches them.
tray_menu() {
  right_click_tray_icon "$pid"
  wait_for 5 menu_open "$pid" || { echo "the tray menu did not open"; return 1; }
  local heard rc=0
  heard=$(ui focus Down Down) || rc=1
  xdotool key Escape
  wait_for 5 menu_closed "$pid" || true
  [ "$rc" -eq 0 ] && equals "$heard" "$(printf '%s\t%s\t%s\t%s\n' \
    "menu item" "Показать/скрыть окно" "popup menu" "Kelvora" "menu item" "Выход" "popup menu" "Kelvora")"
}
check "the tray icon's menu" tray_menu

# --- the About dialog ------------------------------------------------------------------
activate_window "$win"
ui_click "Справка" "menu item"
ui wait "О программе" "menu item" >/dev/null && ui_click "О программе" "menu item"
check "the About dialog opens" wait_window "О программе"
check_has "the About dialog has its controls" \
  "О программе" dialog "Значок Kelvora" "" "Программа - Kelvora" label "Контактная информация" panel \
  "Закрыть" "push button"
check "... each named and described" all_named "О программе" dialog
ui_click "Закрыть" "push button"
check "the About dialog closes" wait_for 5 window_closed "О программе"

# --- Tab through the window, as a screen reader user goes ------------------------------
# Each stop of the focus is read out: it must have a name. The walk starts
# on the connections page and goes round a whole cycle.
activate_window "$win"
ui_click "Активные подключения" "table cell"
# The focus has left the stop given (the screen reader hears of a move
# some time after the key).
focus_moved_from() { local now; now=$(ui focused 2>/dev/null) && [ "$now" != "$1" ]; }
tab_walk() {
  local i stop stops=() unnamed= before
  before=$(ui focused 2>/dev/null || true)
  for i in 1 2 3 4 5 6; do
    xdotool key Tab
    # A stop that stays is a focus caught in one place; the checks below
    # tell it, so the wait may end without a move.
    wait_for 5 focus_moved_from "$before" || true
    stop=$(ui focused) || { echo "nothing has the focus after $i Tab presses"; return 1; }
    before=$stop
    stops+=("$stop")
    [[ ${stop#*$'\t'} == "" ]] && unnamed+="  ${stop%%$'\t'*} after $i Tab presses"$'\n'
  done
  printf 'focus stops:\n'; printf '  %s\n' "${stops[@]}"
  [ -z "$unnamed" ] || { printf 'without a name:\n%s' "$unnamed"; return 1; }
  # The page's list is among the stops, not the tree alone.
  [[ " ${stops[*]} " == *"tree"$'\t'"Список подключений "* ]] || { echo "the list was never reached"; return 1; }
}
check "every stop of the focus is named" tab_walk

report "$work/kelvora.log"
