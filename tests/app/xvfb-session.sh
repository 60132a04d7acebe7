# Sourced by real-window tests: an X server and a window manager of the
# test's own, removed when the test ends.
#   start_x_session [with-tray]   sets DISPLAY, starts Xvfb and openbox
#   stop_x_session                 (runs from the EXIT trap)

x_pids=()

start_x_session() {
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  x_pids+=($!)
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY"; return 1; }
  openbox --sm-disable >/dev/null 2>&1 &
  x_pids+=($!)
  [ "${1:-}" = with-tray ] && start_tray_host
  sleep 0.5
}

# An XEmbed tray host at the top right; sets $tray_host.
start_tray_host() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
  tray_host=$!
  x_pids+=($tray_host)
}

stop_x_session() {
  local p
  for p in "${x_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# Waits for a visible window with this exact title; prints its id.
wait_window() {
  local title=$1 id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; sets EXIT_RC to its exit
# code, or to "timeout" after killing it. Call it in the shell that started
# the process (not in $(...)), or the code is lost.
wait_exit() {
  local pid=$1 limit=${2:-20}
  for _ in $(seq $((limit * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    EXIT_RC=timeout
    return 1
  fi
  wait "$pid"
  EXIT_RC=$?
}

# The window's client area on the screen: sets WX, WY, WW, WH. xwininfo's
# absolute corner, since xdotool's geometry is off by the frame under openbox.
window_area() {
  local info
  info=$(xwininfo -id "$1")
  WX=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  WY=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  WW=$(awk '/Width:/ {print $NF}' <<<"$info")
  WH=$(awk '/Height:/ {print $NF}' <<<"$info")
}
