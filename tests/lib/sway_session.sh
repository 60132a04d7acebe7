# shellcheck shell=bash
# Sourced after common.sh: a sway session of the script's own on a headless
# output, with a pointer, a session bus, and waybar's tray.
#
# sway refuses to run as root, and the tests run as root: the session
# belongs to an ordinary user the script makes and removes at exit, with a
# runtime folder of its own. The script itself (and the program under test,
# a client of the session like any other) stays root; `as_session_user
# COMMAND...` runs something as the session's user.

# start_sway_session: the user, sway (software rendering, no input devices
# but the virtual pointer of virtual_pointer.py, so that clients have a
# pointer and `swaymsg seat - cursor` clicks reach them), and a session bus
# the user's programs may join. Exports WAYLAND_DISPLAY (a full path: the
# program has a runtime folder of its own), SWAYSOCK and QT_QPA_PLATFORM;
# sets $sway_user, $sway_dir (the user's home) and $sway_run.
start_sway_session() {
  local socket
  sway_user=kelvora-$$
  # One left by a run of the same number that was killed outright.
  if id "$sway_user" >/dev/null 2>&1; then userdel "$sway_user" 2>/dev/null || true; fi
  # Another script making its user at the same moment holds the lock on the
  # user database a while.
  wait_for 20 useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$sway_user" 2>/dev/null ||
    { echo "could not make the session's user" >&2; return 1; }
  at_exit wait_for 20 userdel "$sway_user"
  sway_dir=$(mktemp -d)
  at_exit rm -rf "$sway_dir"
  chmod 755 "$sway_dir"
  sway_run=$sway_dir/run
  mkdir -m 700 "$sway_run"
  chown "$sway_user:" "$sway_dir" "$sway_run"
  # No Xwayland, no bar of sway's own (waybar is the tray), no borders: a
  # window takes the workspace.
  printf '%s\n' 'xwayland disable' 'default_border none' 'output * resolution 1280x800' \
    'seat * hide_cursor 0' >"$sway_dir/sway.config"
  unset DISPLAY
  export SWAYSOCK=$sway_run/sway-ipc.sock
  start_as_session_user env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$sway_dir/sway.config" >"$sway_dir/sway.log" 2>&1
  if ! wait_for 20 sway_answers; then
    echo "sway did not start:" >&2
    cat "$sway_dir/sway.log" >&2
    return 1
  fi
  socket=$(cd "$sway_run" && ls wayland-* | grep -v '\.lock$' | head -n 1)
  export WAYLAND_DISPLAY=$sway_run/$socket QT_QPA_PLATFORM=wayland
  start_as_session_user /usr/bin/python3 "$test_lib/virtual_pointer.py" "$sway_run/pointer-ready"
  wait_for 10 test -e "$sway_run/pointer-ready" || { echo "no virtual pointer" >&2; return 1; }
  start_session_bus
  chmod 711 "$session_bus_dir"
}

# as_session_user COMMAND...: runs as the session's user, in its home and
# runtime folder, with the script's environment otherwise.
as_session_user() {
  HOME=$sway_dir XDG_RUNTIME_DIR=$sway_run XDG_CONFIG_HOME=$sway_dir/.config \
    setpriv --reuid="$sway_user" --regid="$sway_user" --init-groups "$@"
}

# start_as_session_user COMMAND...: the same in the background, ended at
# exit; sets $session_pid, the command's own process.
start_as_session_user() {
  HOME=$sway_dir XDG_RUNTIME_DIR=$sway_run XDG_CONFIG_HOME=$sway_dir/.config \
    setpriv --reuid="$sway_user" --regid="$sway_user" --init-groups "$@" &
  session_pid=$!
  at_exit stop_process "$session_pid"
}

sway_msg() { as_session_user swaymsg "$@"; }
sway_answers() { sway_msg -t get_version >/dev/null 2>&1; }

# sway_window APP_ID FIELD: a field of the program's window in sway's tree
# (visible, focused, scratchpad: whether it lies there); fails while sway
# has no such window.
sway_window() {
  sway_msg -t get_tree | /usr/bin/python3 -c '
import json, sys
app_id, field = sys.argv[1], sys.argv[2]
def walk(node, in_scratchpad):
    in_scratchpad = in_scratchpad or node.get("name") == "__i3_scratch"
    if node.get("app_id") == app_id:
        node["scratchpad"] = in_scratchpad
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child, in_scratchpad)
found = list(walk(json.load(sys.stdin), False))
if not found:
    sys.exit(1)
print(str(found[0][field]).lower())' "$1" "$2"
}
sway_window_visible() { [ "$(sway_window "$1" visible)" = true ]; }
sway_window_unseen() { [ "$(sway_window "$1" visible)" = false ]; }
sway_window_gone() { sway_answers && ! sway_window "$1" visible >/dev/null; }
sway_window_in_scratchpad() { [ "$(sway_window "$1" scratchpad)" = true ]; }

# sway_click X Y [BUTTON=1]: the pointer to a point of the output and a
# click there, as a mouse would. Two clicks closer than GTK's double-click
# time reach waybar as a double click, which it passes on as two
# activations: a click keeps that time from the one before (as click_at).
sway_click() {
  local gap last=0
  # Kept in a file: a click made inside `check` is in a subshell.
  [ -f "$sway_dir/last-click" ] && last=$(<"$sway_dir/last-click")
  gap=$((last + 600 - $(_now_ms)))
  if ((gap > 0)); then sleep "$(printf '0.%03d' "$gap")"; fi
  sway_msg seat - cursor set "$1" "$2" >/dev/null
  sway_msg seat - cursor press "button${3:-1}" >/dev/null
  sway_msg seat - cursor release "button${3:-1}" >/dev/null
  _now_ms >"$sway_dir/last-click"
}

# start_waybar: waybar on the session bus, a bar of $bar_height px at the
# top with its tray (a StatusNotifierItem watcher and host) alone at the
# left, icons $bar_icon px; ready once its watcher is on the bus. Sets
# $waybar and $waybar_log.
bar_height=30
bar_icon=20
start_waybar() {
  mkdir -p "$sway_dir/waybar"
  printf '{"layer": "top", "position": "top", "height": %d, "modules-left": ["tray"],\n "tray": {"icon-size": %d, "spacing": 0}}\n' \
    "$bar_height" "$bar_icon" >"$sway_dir/waybar/config"
  printf '%s\n' '* { margin: 0; padding: 0; border: none; min-height: 0; }' \
    'window#waybar { background: #303030; }' >"$sway_dir/waybar/style.css"
  chown -R "$sway_user:" "$sway_dir/waybar"
  waybar_log=$sway_dir/waybar.log
  start_as_session_user waybar --config "$sway_dir/waybar/config" --style "$sway_dir/waybar/style.css" >"$waybar_log" 2>&1
  waybar=$session_pid
  wait_for 15 bus_name_owned org.kde.StatusNotifierWatcher || { echo "waybar's tray did not start:" >&2; cat "$waybar_log" >&2; return 1; }
}

# The first icon of waybar's tray, as "x y" of its middle.
waybar_icon_centre() { echo "$((bar_icon / 2)) $((bar_height / 2))"; }
# Items registered with waybar's watcher.
waybar_items() {
  dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems
}

# sway_shot FILE: the output as sway shows it (grim, through the
# compositor's screencopy).
sway_shot() { as_session_user grim -t ppm - >"$1"; }

# waybar_menu_rows SHOT X Y: where the menu that a click at X,Y opened
# lies, as "top bottom": the run of near-white rows (GTK's menus are white,
# the bar and the window's background are not) on column X+5, inside the
# menu's margin left of its texts, from about the point of the click down.
# GTK puts the menu at the pointer, which must have left it for the shot:
# the cursor is in it.
waybar_menu_rows() {
  /usr/bin/python3 - "$@" <<'PY'
import sys

def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # P6 width height maxval, then one whitespace byte
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]

width, height, pixels = read_ppm(sys.argv[1])
x, y = int(sys.argv[2]) + 5, int(sys.argv[3])
def white(row):
    i = (row * width + x) * 3
    return min(pixels[i:i + 3]) >= 245
top = next((r for r in range(max(y - 5, 0), min(y + 20, height)) if white(r)), None)
if top is None:
    sys.exit(1)
bottom = top
while bottom + 1 < height and white(bottom + 1):
    bottom += 1
if bottom - top < 20:  # two entries
    sys.exit(1)
print(top, bottom)
PY
}
