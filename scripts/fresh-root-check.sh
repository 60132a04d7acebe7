#!/usr/bin/env bash
# Proves that Kelvora builds, installs and starts on a fresh minimal Debian 12
# (debootstrap --variant=minbase bookworm), as a new user of the README would
# meet it:
#
#   root 1  the README's run command, scripts/run.sh, until the main window
#           appears under a private Xvfb server; then the README's Debian
#           package build (default CMake generator, cpack), checked on this
#           machine with lintian;
#   root 2  a second fresh root, where apt installs that package and
#           /usr/bin/kelvora, started by an ordinary user, shows its window
#           and saves its statistics where the README says.
#
# With --tests, root 1 runs the README's test command, scripts/test.sh,
# instead: all three configurations with CTest, in a network namespace of its
# own, so that the tests' interfaces, X servers and dnsmasq meet nothing of
# this machine's. Root 2 is then not needed.
#
# Run as root; it needs debootstrap, Xvfb, xdotool, lintian and a few GB in
# $TMPDIR (default /var/tmp). The Debian mirror is the one this machine's apt
# uses for bookworm. Every mount lives in a private mount namespace of the
# command run in the root, so nothing stays mounted here, and each root is
# removed only when no process runs in it and nothing is mounted under it.

# Commands in single quotes are expanded by the shell in the root.
# shellcheck disable=SC2016
set -euo pipefail
tests=0
case ${1-} in
  "") ;;
  --tests) tests=1 ;;
  *) printf 'usage: %s [--tests]\n' "$0" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)

say() { printf 'fresh-root-check: %s\n' "$*"; }
die() { printf 'fresh-root-check: FAILED: %s\n' "$*" >&2; exit 1; }
mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

[ "$(id -u)" -eq 0 ] || die "run as root (it builds chroots and mounts file systems)"
for tool in debootstrap Xvfb xdotool lintian unshare chroot findmnt git tar; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh run test)"
done

# --- timings ---
step_names=()
step_times=()
current_step=""
current_start=0
step_begin() { current_step=$1; current_start=$SECONDS; say "== $1"; }
step_end() {
  local took=$((SECONDS - current_start))
  step_names+=("$current_step"); step_times+=("$took")
  say "   $current_step took $(mmss "$took")"
  current_step=""
}
print_timings() {
  local i
  [ ${#step_names[@]} -gt 0 ] || [ -n "$current_step" ] || return 0
  say "timings:"
  for i in "${!step_names[@]}"; do
    printf '  %6s  %s\n' "$(mmss "${step_times[$i]}")" "${step_names[$i]}"
  done
  [ -z "$current_step" ] || printf '  %6s  %s (failed)\n' "$(mmss $((SECONDS - current_start)))" "$current_step"
  printf '  %6s  in all\n' "$(mmss "$SECONDS")"
}

# --- the mirror: the first apt source of this machine that serves bookworm ---
# One-line sources: deb [options] URI suite components...
mirror_of_list() {
  awk '{ sub(/#.*/, "") }
       $1 == "deb" {
         line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
         if (line ~ /^\[/) sub(/^\[[^]]*\][ \t]*/, "", line)
         n = split(line, f, /[ \t]+/)
         if (n >= 2 && f[2] == "bookworm") { print f[1]; exit }
       }' "$1"
}
# deb822 sources: paragraphs of fields such as Types, URIs, Suites and
# Enabled, a value possibly continued on indented lines.
mirror_of_sources() {
  awk 'function field(k,  v) { v = value[k]; gsub(/[ \t]+/, " ", v); sub(/^ /, "", v); sub(/ $/, "", v); return v }
       function flush(  u) {
         if ((" " field("types") " ") ~ / deb / && tolower(field("enabled")) != "no" &&
             (" " field("suites") " ") ~ / bookworm /) {
           split(field("uris"), u, " ")
           if (u[1] != "") { print u[1]; found = 1; exit }
         }
         delete value
         key = ""
       }
       /^#/ { next }
       /^[ \t]*$/ { flush(); next }
       /^[ \t]/ { if (key != "") value[key] = value[key] " " $0; next }
       { key = tolower(substr($0, 1, index($0, ":") - 1)); value[key] = substr($0, index($0, ":") + 1) }
       END { if (!found) flush() }' "$1"
}
find_mirror() {
  local f m
  # apt's own order: sources.list, then sources.list.d by name.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
    [ -f "$f" ] || continue
    case $f in
      *.list) m=$(mirror_of_list "$f") ;;
      *.sources) m=$(mirror_of_sources "$f") ;;
      *) continue ;;
    esac
    case $m in
      http://* | https://* | ftp://* | file:/*) echo "${m%/}"; return 0 ;;
    esac
  done
  return 1
}

# --- the work folder ---
base=${TMPDIR:-/var/tmp}
mkdir -p "$base"
work=$(mktemp -d "$base/kelvora-fresh-root.XXXXXX")
work=$(realpath "$work")
# findmnt and /proc/*/root print paths with some characters escaped; a plain
# path compares as it is.
case $work in
  *[!A-Za-z0-9._/+-]*) rmdir "$work"; die "the work folder $work has characters that cannot be compared safely; set TMPDIR" ;;
esac
cache=$work/apt-archives # shared by both roots, so root 2 downloads only what root 1 did not
mkdir -p "$cache"
root1=$work/root1
root2=$work/root2
xvfb_pid=""
display=""
ns_pids=() # unshare processes still running

# Processes whose root or working folder lies in $1.
processes_in() {
  find /proc/[0-9]*/root /proc/[0-9]*/cwd -maxdepth 0 \( -lname "$1" -o -lname "$1/*" \) 2>/dev/null |
    cut -d / -f 3 | sort -u || true
}
mounts_under() {
  findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1'
}
# A root may go only once nothing runs in it and nothing is mounted under
# it: rm --one-file-system alone would walk into a bind mount of the same
# file system. Ends what still runs there; fails when that does not help or
# something is mounted.
root_removable() {
  local root=$1 pids
  for _ in $(seq 50); do
    pids=$(processes_in "$root")
    [ -n "$pids" ] || break
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep 0.2
  done
  pids=$(processes_in "$root")
  [ -z "$pids" ] || { say "processes still run in $root: $(echo "$pids" | tr "\n" " "); leaving it"; return 1; }
  if [ -n "$(mounts_under "$root")" ]; then
    say "still mounted under $root, leaving it:"; mounts_under "$root"
    return 1
  fi
}
remove_root() {
  [ -d "$1" ] || return 0
  root_removable "$1" && rm -rf --one-file-system "$1"
}
# Root 1 is removed in the background while root 2 is at work: deleting a
# few hundred thousand files takes a minute or two.
removing_root1=""

cleanup() {
  local rc=$? p ok=1
  set +e
  trap - EXIT INT TERM
  # A signal may have come while a step's output went to its log.
  exec 1>&"$stdout_fd" 2>&"$stderr_fd"
  # Killing an unshare takes its namespace's first process along
  # (--kill-child), and with it every process of that PID namespace.
  for p in "${ns_pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in "${ns_pids[@]}"; do wait "$p" 2>/dev/null; done
  [ -z "$removing_root1" ] || wait "$removing_root1" 2>/dev/null
  remove_root "$root1" || ok=0
  remove_root "$root2" || ok=0
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ $ok = 1 ] && [ -z "$(mounts_under "$work")" ]; then
    rm -rf --one-file-system "$work"
  else
    say "left $work behind for a look"
    rc=1
  fi
  print_timings
  if [ "$rc" -eq 0 ]; then say "passed"; else say "failed"; fi
  exit "$rc"
}
exec {stdout_fd}>&1 {stderr_fd}>&2
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- running a command in a root ---
# The command runs as root in the chroot, inside a mount and PID namespace of
# its own: /proc, /sys, a small /dev, the X socket folder and the package
# cache are mounted there only, and vanish with the namespace. The
# environment is a clean one, as after a login.
inner='set -eu
root=$1 cache=$2 display=$3 setup=$4; shift 4
# ip netns exec and the tests make "/" a slave or private mount, which only a
# mount point can be.
case $setup in tests*) mount --bind "$root" "$root" ;; esac
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
mount -t tmpfs -o mode=755,nosuid,size=1m dev "$root/dev"
mknod -m 666 "$root/dev/null" c 1 3
mknod -m 666 "$root/dev/zero" c 1 5
mknod -m 666 "$root/dev/full" c 1 7
mknod -m 666 "$root/dev/random" c 1 8
mknod -m 666 "$root/dev/urandom" c 1 9
mknod -m 666 "$root/dev/tty" c 5 0
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
if [ -n "$display" ]; then
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mount -o remount,bind,ro "$root/tmp/.X11-unix"
fi
mount --bind "$cache" "$root/var/cache/apt/archives"
case $setup in tests*)
  # ip netns keeps its names in /run/netns, dnsmasq its pid file in /run: a
  # tmpfs as at boot, gone with the namespace, names and all.
  mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
  mkdir -m 1777 "$root/run/lock"
esac
[ "$setup" != tests-net ] || ip link set lo up
rc=0
chroot "$root" /usr/bin/env -i \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive ${display:+DISPLAY=$display} "$@" || rc=$?
exit "$rc"'
# Sets root_cmd to run "$@" in root $1: `"${root_cmd[@]}"`, or in the
# background with `&`, where $! is then the unshare process. With
# root_setup=tests the command gets /run of its own, with tests-net a network
# namespace of its own too.
root_setup=""
root_command() {
  local root=$1 net=(); shift
  [ "$root_setup" != tests-net ] || net=(--net)
  root_cmd=(unshare --mount --propagation private --pid --fork --kill-child "${net[@]}"
            -- bash -c "$inner" fresh-root "$root" "$cache" "$display" "$root_setup" "$@")
}
in_root() {
  root_command "$@"
  run_waiting "${root_cmd[@]}"
}
# Runs a command in the background and waits for it: bash runs a signal's
# trap only once a foreground command has ended, but interrupts a wait, so
# the cleanup starts at once and kills what still runs.
run_waiting() {
  local pid rc=0
  "$@" &
  pid=$!
  ns_pids+=("$pid")
  wait "$pid" || rc=$?
  forget_ns "$pid"
  return "$rc"
}

# Makes a root ready to enter: name service, and daemons kept from starting,
# as in any chroot. dpkg skips its fsync calls: the root is thrown away after
# the check, and syncing every unpacked file costs minutes.
prepare_root() {
  local root=$1
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/fresh-root-check-unsafe-io"
}

show_log() { # file, what
  say "the last 200 lines of $2:"
  tail -n 200 "$1" | sed 's/^/  | /' >&2
}

window_visible() {
  DISPLAY=$display xdotool search --onlyvisible --name '^Kelvora$' >/dev/null 2>&1
}

# Waits until the Kelvora window is on the private display; fails as soon as
# the namespace's process ends first, or at the time limit.
wait_for_window() { # what, namespace pid, log, seconds
  local what=$1 pid=$2 log=$3 limit=$4 start=$SECONDS next=60 rc
  while ! window_visible; do
    if ! kill -0 "$pid" 2>/dev/null; then
      rc=0; wait "$pid" || rc=$?
      forget_ns "$pid"
      show_log "$log" "$what"
      die "$what ended (status $rc) before the Kelvora window appeared"
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || die "the Xvfb server ended"
    if ((SECONDS - start >= limit)); then
      show_log "$log" "$what"
      die "no Kelvora window within $(mmss "$limit") of starting $what"
    fi
    if ((SECONDS - start >= next)); then
      say "   $(mmss $((SECONDS - start))) into $what: $(tail -n 1 "$log" | cut -c 1-100)"
      next=$((next + 60))
    fi
    sleep 2
  done
  say "   the Kelvora window appeared $(mmss $((SECONDS - start))) after starting $what"
}

forget_ns() {
  local p keep=()
  for p in "${ns_pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  ns_pids=("${keep[@]}")
}

# Ends the program in root $1 with SIGTERM, as a session's end would, and
# expects it to leave in order, its namespace with it.
end_program() { # root, namespace pid, log, what
  local root=$1 pid=$2 log=$3 what=$4 p exe kelvora="" rc=0 i
  for p in $(processes_in "$root"); do
    exe=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
    [ "${exe##*/}" = kelvora ] && kelvora="$kelvora $p"
  done
  [ -n "$kelvora" ] || { show_log "$log" "$what"; die "the window is there, but no kelvora process runs in $root"; }
  # shellcheck disable=SC2086
  kill -TERM $kelvora
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then
    show_log "$log" "$what"
    die "kelvora did not end within 20 s of SIGTERM"
  fi
  wait "$pid" || rc=$?
  forget_ns "$pid"
  if [ "$rc" -ne 0 ]; then
    show_log "$log" "$what"
    die "kelvora ended with status $rc after SIGTERM, not in order"
  fi
  ! window_visible || die "the Kelvora window is still there after the program ended"
  say "   kelvora ended in order on SIGTERM"
}

# --- 0: the host side ---
avail=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
((avail > 4 * 1024 * 1024)) || die "less than 4 GB free in $work; set TMPDIR to a roomier folder"
mirror=$(find_mirror) || die "no apt source of this machine serves bookworm (/etc/apt/sources.list, /etc/apt/sources.list.d)"
say "work folder $work, mirror $mirror"

if [ $tests = 0 ]; then
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null || { cat "$work/xvfb.log" >&2; die "Xvfb did not start"; }
  display=:$(cat "$work/display")
  say "private X server on $display"
fi

# --- 1: a fresh minimal root and its pristine copy ---
step_begin "debootstrap --variant=minbase bookworm"
mkdir "$root1"
# debootstrap mounts /proc and /sys in the new root while it works: in a
# namespace of its own those mounts cannot outlive it here.
run_waiting unshare --mount --propagation private --pid --fork --kill-child -- \
  debootstrap --variant=minbase bookworm "$root1" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { show_log "$work/debootstrap.log" debootstrap; die "debootstrap failed"; }
# Its downloads seed the shared cache rather than stay in the root.
find "$root1/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -t "$cache" {} +
# The pristine copy: root 2 starts from it, as fresh as root 1.
[ $tests = 1 ] || tar -C "$root1" --numeric-owner --xattrs --xattrs-include='*' -cf "$work/pristine.tar" .
step_end

# The working tree as it is: tracked files and new ones git does not ignore,
# so that a change is checked before it is committed.
copy_source() {
  prepare_root "$root1"
  mkdir "$root1/src"
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      if [ -e "$top/$f" ] || [ -L "$top/$f" ]; then printf '%s\0' "$f"; fi
    done |
    tar -C "$top" --null --no-recursion -T - -cf - | tar -C "$root1/src" -xf - ||
    die "copying the source tree into root 1 failed"
  [ -x "$root1/src/scripts/run.sh" ] || die "scripts/run.sh did not come along into the root"
}

# --- 2t: root 1, the README's test command (--tests) ---
if [ $tests = 1 ]; then
  root_setup="tests"
  step_begin "root 1: scripts/install-deps.sh run test"
  copy_source
  # The only step that downloads; the tests then run without a way out.
  in_root "$root1" /bin/sh -c 'cd /src && exec scripts/install-deps.sh run test' \
    >"$work/install-deps.log" 2>&1 </dev/null ||
    { show_log "$work/install-deps.log" "scripts/install-deps.sh"; die "installing the packages failed"; }
  step_end
  step_begin "root 1: scripts/test.sh"
  root_setup="tests-net"
  test_rc=0
  in_root "$root1" /bin/sh -c 'cd /src && exec scripts/test.sh' >"$work/test.log" 2>&1 </dev/null || test_rc=$?
  grep -E '^[0-9]+% tests passed|^The following tests FAILED|^[[:space:]]+[0-9]+ - .* \(' "$work/test.log" | sed 's/^/  | /' || true
  if [ $test_rc -ne 0 ]; then
    show_log "$work/test.log" "scripts/test.sh"
    die "scripts/test.sh failed (status $test_rc) on a fresh root"
  fi
  step_end
  step_begin "remove the root"
  remove_root "$root1" || die "could not remove root 1"
  step_end
  exit 0
fi

# --- 2: root 1, the README's run command ---
step_begin "root 1: scripts/run.sh until the window"
copy_source
root_command "$root1" /bin/sh -c 'cd /src && exec scripts/run.sh'
"${root_cmd[@]}" >"$work/run.log" 2>&1 </dev/null &
run_pid=$!
ns_pids+=("$run_pid")
wait_for_window "scripts/run.sh" "$run_pid" "$work/run.log" $((40 * 60))
end_program "$root1" "$run_pid" "$work/run.log" "scripts/run.sh"
step_end

# --- 3: root 1, the README's Debian package ---
step_begin "root 1: the Debian package (Unix Makefiles, cpack)"
# The package preset sets no generator, so CMake's default builds it.
if ! in_root "$root1" /bin/sh -c 'cd /src &&
      cmake --preset package &&
      cmake --build --preset package -j "$(nproc)" &&
      cpack --preset package' >"$work/package.log" 2>&1 </dev/null; then
  show_log "$work/package.log" "the package build"
  die "building the Debian package failed"
fi
grep -q 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' "$root1/src/build-deb/CMakeCache.txt" ||
  die "the package was not built with the Unix Makefiles generator"
debs=("$root1"/src/build-deb/kelvora_*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || die "cpack made no single kelvora_*.deb in build-deb/"
deb=$work/${debs[0]##*/}
cp "${debs[0]}" "$deb"
say "   built ${deb##*/}"
step_end

root_removable "$root1" || die "could not remove root 1"
rm -rf --one-file-system "$root1" &
removing_root1=$!

step_begin "lintian"
lintian_rc=0
lintian_out=$(lintian "$deb" 2>&1) || lintian_rc=$?
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out" | sed 's/^/  | /'
if printf '%s\n' "$lintian_out" | grep -q '^E: '; then
  die "lintian reports errors in ${deb##*/}"
fi
[ "$lintian_rc" -le 1 ] || die "lintian could not check ${deb##*/} (status $lintian_rc)"
step_end

# --- 4: root 2, the package installed with apt ---
step_begin "root 2: apt-get install ./${deb##*/}"
mkdir "$root2"
tar -C "$root2" --numeric-owner --xattrs --xattrs-include='*' -xf "$work/pristine.tar"
prepare_root "$root2"
cp "$deb" "$root2/tmp/"
chmod 644 "$root2/tmp/${deb##*/}"
if ! in_root "$root2" /bin/sh -c 'cd /tmp && apt-get update && apt-get install -y ./kelvora_*.deb' \
     >"$work/install.log" 2>&1 </dev/null; then
  show_log "$work/install.log" "the package install"
  die "apt could not install ${deb##*/} on a fresh root"
fi
[ -x "$root2/usr/bin/kelvora" ] || die "the package installed no /usr/bin/kelvora"
step_end

step_begin "root 2: /usr/bin/kelvora until the window"
# An ordinary user, as on a desktop: the statistics go to the home folder.
in_root "$root2" useradd --create-home --shell /bin/bash user
root_command "$root2" setpriv --reuid=user --regid=user --init-groups \
  env HOME=/home/user USER=user LOGNAME=user /bin/sh -c 'cd && exec /usr/bin/kelvora'
"${root_cmd[@]}" >"$work/kelvora.log" 2>&1 </dev/null &
kelvora_pid=$!
ns_pids+=("$kelvora_pid")
wait_for_window "/usr/bin/kelvora" "$kelvora_pid" "$work/kelvora.log" $((3 * 60))
end_program "$root2" "$kelvora_pid" "$work/kelvora.log" "/usr/bin/kelvora"
[ -s "$root2/home/user/.local/share/Kelvora/kelvora.db" ] ||
  { show_log "$work/kelvora.log" "/usr/bin/kelvora"; die "the installed program saved no statistics in ~/.local/share/Kelvora/kelvora.db"; }
step_end

step_begin "remove the roots"
rc=0
wait "$removing_root1" || rc=$?
removing_root1=""
[ "$rc" -eq 0 ] || die "could not remove root 1"
remove_root "$root2" || die "could not remove root 2"
step_end
