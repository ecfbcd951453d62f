#!/usr/bin/env bash
# The launcher window's start on a private X server, against the floor: an SDL2 window of the
# same size that only fills and presents its surface (bench/sdl_floor.c, built here). Three
# roads, alternating, median of RUNS each: the floor, the launcher alone, and the road players
# take, `bootstrap` verifying the launcher build and starting it. Each is timed from the start
# of the process to its first frame on screen (the launcher leaves its view in
# TALMORA_VIEW_SNAPSHOT once the frame is presented). The launcher runs without configuration,
# so no network work is counted, with the frame cache its earlier starts left (the first, cold
# start is shown on its own). Then the CPU time of an idle window over 10 s and its peak memory.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
. "$root/bench/home_records.sh"
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-7}
work=$(mktemp -d)
export XDG_CACHE_HOME=$work/cache
trap 'kill ${xserver:-} 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work/display"
export DISPLAY=$xdisplay

cc -O2 -o "$work/sdl_floor" "$root/bench/sdl_floor.c" $(pkg-config --cflags --libs sdl2)

# A supervisor home as players have it: bootstrap and one verified build of the launcher, both
# without debug information, as they are shipped.
home=$work/home
release=$home/.launcher/releases/build-bench
mkdir -p "$release"
strip --strip-debug -o "$home/bootstrap" "$build/apps/bootstrap/bootstrap"
strip --strip-debug -o "$release/talmora-launcher-ui" "$build/apps/launcher/launcher"
cp "$root/assets/UI-NOTICES.txt" "$release/UI-NOTICES.txt"
write_installed_state "$home"
cp -a "$home" "$work/fresh-home"

# Milliseconds from starting "$@" (in a process group of its own) to the file $shown appearing.
# Every run watches a file of its own: a process of the run before may still be going.

first_frame() {
  local start pid
  start=$(date +%s%N)
  setsid "$@" >/dev/null 2>&1 &
  pid=$!
  while [ ! -e "$shown" ]; do
    if (( $(date +%s%N) - start > 30000000000 )) || ! kill -0 "$pid" 2>/dev/null; then
      echo "no first frame from $1 within 30 s" >&2
      kill -- -"$pid" 2>/dev/null || true
      return 1
    fi
    sleep 0.001
  done
  echo $(( ($(date +%s%N) - start) / 1000000 ))
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
next_marker() { shown=$work/shown-$(date +%s%N); }
floor() { next_marker; first_frame "$work/sdl_floor" "$shown"; }
alone() { next_marker; TALMORA_VIEW_SNAPSHOT=$shown first_frame "$release/talmora-launcher-ui" -config "$work/none.json"; }
# Each supervised start is ended before the supervisor confirms the build, which it counts
# against the build: every run starts from the same fresh home.
supervised() {
  rm -rf "$home" && cp -a "$work/fresh-home" "$home"
  next_marker
  TALMORA_VIEW_SNAPSHOT=$shown first_frame "$home/bootstrap"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

cold=$(alone)
floors=(); alones=(); supervises=()
for _ in $(seq "$runs"); do
  floors+=($(floor)); alones+=($(alone)); supervises+=($(supervised))
done
f=$(median "${floors[@]}"); a=$(median "${alones[@]}"); s=$(median "${supervises[@]}")
echo "start to first frame, median of $runs: SDL floor ${f} ms, launcher ${a} ms, through bootstrap ${s} ms"
echo "  runs: floor ${floors[*]}; launcher ${alones[*]}; bootstrap ${supervises[*]}"
python3 -c "print(f'  launcher / floor = {$a/$f:.2f}; through bootstrap / floor = {$s/$f:.2f}')"
python3 -c "print(f'launcher alone, first start of a build (frame cache empty): ${cold} ms = {$cold/$f:.2f} x floor')"

"$release/talmora-launcher-ui" -config "$work/none.json" >/dev/null 2>&1 &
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
