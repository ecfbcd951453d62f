#!/usr/bin/env bash
# The launcher window on a private X server, without configuration and so without network
# work: time from process start to the first frame on screen (the frame leaves its view in
# TALMORA_VIEW_SNAPSHOT once it is presented; median of several runs), CPU time of an idle
# window over 10 s, and its peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-7}
work=$(mktemp -d)
# Xvfb chooses a free display and names it on descriptor 3.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xserver=$!
trap 'kill $xserver 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"

times=()
for i in $(seq "$runs"); do
  snapshot="$work/view-$i.json"
  start=$(date +%s%N)
  DISPLAY=$display TALMORA_VIEW_SNAPSHOT="$snapshot" "$build/apps/launcher/launcher" -config "$work/none.json" \
    >/dev/null 2>&1 &
  pid=$!
  while [ ! -e "$snapshot" ]; do sleep 0.002; done
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
  kill $pid; wait $pid 2>/dev/null || true
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
echo "start to first frame: median ${median} ms (runs: ${sorted})"

DISPLAY=$display "$build/apps/launcher/launcher" -config "$work/none.json" >/dev/null 2>&1 &
pid=$!
sleep 3  # past start-up and the news attempt
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
before=$(ticks $pid)
sleep 10
after=$(ticks $pid)
hz=$(getconf CLK_TCK)
echo "idle window: $(( (after - before) * 1000 / hz )) ms of CPU in 10 s"
echo "peak memory: $(awk '/VmHWM/ {print $2, $3}' /proc/$pid/status)"
kill $pid; wait $pid 2>/dev/null || true
