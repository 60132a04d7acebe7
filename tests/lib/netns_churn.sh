#!/usr/bin/env bash
# netns_churn.sh NS SECONDS [WIDTH=50]: changes the links and addresses of
# namespace NS as fast as iproute2 can for SECONDS (0: until killed), the way
# a host starting and stopping containers does. Each round adds WIDTH veth
# pairs cK/kK with an address on both ends and an extra address on each of
# WIDTH existing links named vN, brings them up, then removes all of it. A
# quarter of the pairs keep kK down: cK then has no carrier and kK is
# administratively down, both with an address. The churn ends after an adding
# half-round, so the namespace is left with links and addresses it did not
# have before. Says how many rounds it made.
#
# Both the interface-table tests and the poll benchmark run it: a link or
# address that changes while a dump is under way is what marks the dump as
# interrupted.
set -euo pipefail
ns=$1
seconds=$2
width=${3:-50}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Killed by whoever started it: the batch under way ends, then the clean-up.
trap 'exit 143' TERM

mapfile -t existing < <(ip -n "$ns" -o link show | awk -F': ' '$2 ~ /^v[0-9]+@/ {sub(/@.*/, "", $2); print $2}' |
  head -n "$width")

for ((k = 0; k < width; k++)); do
  echo "link add c$k group 77 type veth peer name k$k"
  echo "addr add 10.200.$k.1/24 dev c$k"
  echo "addr add 10.201.$k.1/24 dev k$k"
  echo "link set c$k up"
  if ((k % 4)); then echo "link set k$k up"; fi
done >"$dir/add"
for ((k = 0; k < ${#existing[@]}; k++)); do
  echo "addr add 10.202.$k.1/24 dev ${existing[k]}"
done >>"$dir/add"
# All at once: one by one, each removal waits for the other CPUs on its own.
echo "link del group 77" >"$dir/del"
for ((k = 0; k < ${#existing[@]}; k++)); do
  echo "addr del 10.202.$k.1/24 dev ${existing[k]}"
done >>"$dir/del"

# -force: a line that fails (the namespace left half-done by an earlier,
# killed run) must not end the churn.
batch() { ip -n "$ns" -force -batch "$1" >/dev/null 2>&1 || true; }

now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t / 1000)); }
end=$(($(now_ms) + seconds * 1000))
rounds=0
batch "$dir/del"
while :; do
  batch "$dir/add"
  rounds=$((rounds + 1))
  if ((seconds > 0 && $(now_ms) >= end)); then break; fi
  batch "$dir/del"
done
echo "churn: $rounds rounds in $ns"
