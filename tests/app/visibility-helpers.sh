# Sourced by the tray, minimise, hotkey and hidden-start tests, after
# xvfb-session.sh: how a window of the program stands on the X display.

failures=0
passes=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; passes=$((passes + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
report() {
  [ "$failures" -eq 0 ] || { echo "--- program output ---"; cat "$work/kelvora.log" 2>/dev/null; }
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# Polls a command for up to $1 seconds.
wait_for() {
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# The main window of process $1 (mapped or not): its own title, wider than a
# tray icon, which carries the same title.
main_window_of() {
  local w
  for w in $(xdotool search --all --pid "$1" --name '^Kelvora$' 2>/dev/null); do
    eval "$(xwininfo -id "$w" | awk '/Width:/ {print "width=" $2}')"
    [ "${width:-0}" -gt 100 ] && { echo "$w"; return 0; }
  done
  return 1
}
wait_main_window() { # pid; prints the id
  local w
  for _ in $(seq 150); do w=$(main_window_of "$1") && { echo "$w"; return 0; }; sleep 0.1; done
  return 1
}

is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
is_hidden() { ! is_viewable "$1"; }
# The window manager lists the windows of the taskbar in _NET_CLIENT_LIST.
on_taskbar() { xprop -root _NET_CLIENT_LIST | grep -qw "$(printf '0x%x' "$1")"; }
off_taskbar() { ! on_taskbar "$1"; }
is_shown() { is_viewable "$1" && on_taskbar "$1"; }
is_gone() { is_hidden "$1" && off_taskbar "$1"; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ {print $3}'; }
is_iconic() { [ "$(wm_state "$1")" = Iconic ]; }
is_normal() { [ "$(wm_state "$1")" = Normal ]; }

# The icon window of process $1 embedded in the tray host, as "x y" of its
# centre on the screen; fails while it is not embedded.
tray_icon_of() {
  local pid=$1 tray id
  for id in $(for tray in $(xdotool search --class trayer 2>/dev/null); do
                xwininfo -tree -id "$tray" | awk '/"Kelvora"/ {print $1}'; done | sort -u); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qw "$pid" || continue
    xwininfo -id "$id" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} END {print x + int(w / 2), y + int(h / 2)}'
    return 0
  done
  return 1
}
tray_icon_embedded() { tray_icon_of "$1" >/dev/null; }
click_tray_icon() { # pid
  local pos
  pos=$(tray_icon_of "$1") || return 1
  # Clicks closer than the double-click time would reach Qt as one double click.
  sleep 0.6
  xdotool mousemove $pos click 1
}

# The modifier state of the keyboard as the X server holds it.
modifier_mask() {
  python3 - <<'PY'
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
w1, w2 = ctypes.c_ulong(), ctypes.c_ulong()
i = [ctypes.c_int() for _ in range(4)]
mask = ctypes.c_uint()
x.XQueryPointer(ctypes.c_void_p(d), ctypes.c_ulong(root), ctypes.byref(w1), ctypes.byref(w2),
                *[ctypes.byref(v) for v in i], ctypes.byref(mask))
print(mask.value)
PY
}
lock_on() { # Num_Lock or Caps_Lock
  local bit=16; [ "$1" = Caps_Lock ] && bit=2
  [ $(( $(modifier_mask) & bit )) -ne 0 ]
}

# Starts a copy of the program in $work with its own settings folders;
# sets $pid. Extra arguments are ignored by the program.
start_kelvora() {
  "$work/kelvora" >>"$work/kelvora.log" 2>&1 &
  pid=$!
}
prepare_kelvora() { # binary
  cp "$1" "$work/kelvora"
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CONFIG_DIRS="$work/xdg"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_DIRS/autostart"
  # The tray is the X one of the test's own display, not one of a desktop
  # session this test may have been started from.
  unset DBUS_SESSION_BUS_ADDRESS
}

# Waits up to 20 s for process $1, a child of this shell, to end; sets $rc to
# its exit code, or to "timeout" after killing it.
wait_kelvora_exit() {
  wait_exit "$1" 20
  rc=$EXIT_RC
}
