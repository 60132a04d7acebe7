#!/usr/bin/env bash
# A save as the system sees it. The program counts in a network namespace
# and is ended with SIGTERM under strace; every file it replaced (the
# database, its side file) must have gone through the steps that survive a
# power cut: the new file flushed through its own descriptor, then renamed
# over the old one, then its folder flushed. A save that skips a flush
# leaves the same bytes behind, so only its system calls can tell.
#   save_system_calls.sh <kelvora executable>
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/common.sh"
need_root
make_work_dir

quiet_pair kvf 10.205.0
prepare_offscreen_kelvora "$binary"
trace=$work/save.trace

# -y names the file behind every descriptor, as it is when the call is made.
start_kelvora ip netns exec "$nsa" strace -f -y -qq -o "$trace" \
  -e trace=fsync,fdatasync,rename,renameat,renameat2,openat
tracer=$pid
program() { pgrep -P "$tracer" -x kelvora; }
wait_for 20 program >/dev/null || echo "the program did not start under strace"
pid=$(program || echo "$tracer")
wait_for 30 polled_once "$pid" || echo "the program made no poll"
ip netns exec "$nsb" ping -q -c 5 -i 0.05 -s 1000 -W 1 10.205.0.1 >/dev/null
kill -TERM "$pid"
wait_exit "$tracer" 30
check "SIGTERM ends the traced run with 0" equals "$EXIT_RC" 0
check "the database lies beside the program" test -s "$work/kelvora.db"

# Prints one line per replacement, its steps in order, and fails when one
# lacks a step or takes them in another order.
saves() {
  python3 - "$trace" "$work" <<'EOF'
import os
import re
import sys

trace, work = sys.argv[1], sys.argv[2]
calls = []  # (name, arguments, result) in the order the system made them
pending = {}  # a call of a thread, cut by another's: its first half
for line in open(trace, errors='replace'):
    # strace pads the thread id to a width of its own: a short one is
    # followed by more than one space.
    tid, _, rest = line.rstrip('\n').partition(' ')
    rest = rest.lstrip(' ')
    if rest.endswith(' <unfinished ...>'):
        pending[tid] = rest[:-len(' <unfinished ...>')]
        continue
    resumed = re.match(r'<\.\.\. \w+ resumed>(.*)', rest)
    if resumed:
        rest = pending.pop(tid, '') + resumed.group(1)
    call = re.match(r'(\w+)\((.*)\)\s+= (.*)$', rest)
    if call:
        calls.append(call.groups())

def quoted(arguments):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', arguments)

def flushed(arguments):  # the file behind the descriptor fsync was given
    named = re.match(r'\d+<(.*)>$', arguments)
    return named.group(1) if named else None

failed = False
replaced = 0
for i, (name, arguments, result) in enumerate(calls):
    if not name.startswith('rename') or not result.startswith('0'):
        continue
    paths = quoted(arguments)
    if len(paths) != 2:
        continue
    new, target = paths
    if not new.startswith(target + '.tmp-') or not target.startswith(work + '/'):
        continue
    replaced += 1
    folder = os.path.dirname(target)
    before = [flushed(a) for n, a, r in calls[:i] if n in ('fsync', 'fdatasync') and r.startswith('0')]
    created = any(n == 'openat' and quoted(a)[:1] == [new] and 'O_CREAT' in a for n, a, r in calls[:i])
    after = []
    for n, a, r in calls[i + 1:]:
        if n.startswith('rename') and quoted(a)[1:] == [target]:
            break  # the next replacement of the same file
        if n in ('fsync', 'fdatasync') and r.startswith('0'):
            after.append(flushed(a))
    steps = []
    steps.append('created' if created else 'NOT CREATED')
    steps.append('new file flushed' if new in before else 'NEW FILE NOT FLUSHED')
    steps.append('renamed')
    steps.append('folder flushed' if folder in after else 'FOLDER NOT FLUSHED')
    print(os.path.relpath(target, work) + ': ' + ', '.join(steps))
    failed = failed or any(step.isupper() for step in steps)
if not replaced:
    print('no file was replaced; the renames and flushes traced:')
    for name, arguments, result in calls:
        if name.startswith('rename') or name in ('fsync', 'fdatasync'):
            print(f'  {name}({arguments}) = {result}')
sys.exit(1 if failed or not replaced else 0)
EOF
}
check "every replaced file: flushed, renamed, its folder flushed" saves
replaced=$(saves || true)
printf '%s\n' "$replaced"
check "the database was replaced so" \
  grep -qx "kelvora.db: created, new file flushed, renamed, folder flushed" <<<"$replaced"
report "$work/kelvora.log"
