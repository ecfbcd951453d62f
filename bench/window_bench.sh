#!/usr/bin/env bash
# The launcher window's start on a private X server, against the floor: an SDL2 window of the
# launcher's size that only fills and presents its surface (bench/sdl_floor.c, built here). Four
# kinds of start, alternating, RUNS rounds (default 15) after one round that is not counted: the floor;
# the launcher alone with the frame cache its earlier starts left (warm); the launcher alone
# with an empty frame cache, as the first start of a build (cold); and the start players have,
# `bootstrap` verifying the launcher build and starting it (warm). Each is timed from the start
# of its process to its first frame on screen (the floor leaves a file once its frame is
# presented, the launcher its view in TALMORA_VIEW_SNAPSHOT) by bench/first_frame.cpp: one
# process that sleeps until that file appears and forks nothing meanwhile, so that the timing
# takes no processor from what it times. Prints the medians and their ratios to the floor, every
# run, and the load average before and after: other work on the machine slows every start and
# narrows the ratios, so repeat a run made while the machine was busy. Then the CPU time of an
# idle window over 10 s and its peak memory.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
. "$root/bench/home_records.sh"
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-15}
work=$(mktemp -d)
trap 'kill ${xserver:-} 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work/display"
export DISPLAY=$xdisplay

cc -O2 -o "$work/sdl_floor" "$root/bench/sdl_floor.c" $(pkg-config --cflags --libs sdl2)
c++ -std=c++20 -O2 -o "$work/first_frame" "$root/bench/first_frame.cpp"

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

# The launcher runs without configuration, so no network work is counted. The warm starts share
# one frame cache; every cold start gets an empty one.
export XDG_CACHE_HOME=$work/cache
marks=$work/marks
mkdir -p "$marks"
run=0
# Times one start of "$@" into $took (milliseconds to its first frame); $shown names the marker
# file it is to leave, a new one for every run.
timed() { took=$("$work/first_frame" "$shown" "$@"); }
next_marker() {
  run=$((run + 1))
  shown=$marks/shown-$run
}
# The floor's window takes the launcher's size, which the desktop's scale decides (the warm-up's
# snapshot says it): equal pixels to fill and present.
floor_size=(1200 780)
floor() { next_marker; timed "$work/sdl_floor" "$shown" "${floor_size[@]}"; }
warm() { next_marker; TALMORA_VIEW_SNAPSHOT=$shown timed "$release/talmora-launcher-ui" -config "$work/none.json"; }
cold() {
  next_marker
  local cache=$work/cold-cache-$run
  XDG_CACHE_HOME=$cache TALMORA_VIEW_SNAPSHOT=$shown timed "$release/talmora-launcher-ui" -config "$work/none.json"
  rm -rf "$cache"
}
# Each supervised start is ended before the supervisor confirms the build, which it counts
# against the build: every run starts from the same fresh home.
supervised() {
  rm -rf "$home" && cp -a "$work/fresh-home" "$home"
  next_marker
  TALMORA_VIEW_SNAPSHOT=$shown timed "$home/bootstrap"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Not counted: the programs and libraries come into the page cache, the warm frame is stored.
warm
read -r -a frame_flags <"$shown.frame" || true  # one line, without a newline
floor_size=("${frame_flags[1]}" "${frame_flags[3]}")  # --width W --height H ...
floor; cold; supervised
# Each round begins one kind later than the one before, so that every kind follows every other
# equally often (the server still cleaning up after the previous window slows the next).
kinds=(floor warm cold supervised)
declare -A times=()
for round in $(seq "$runs"); do
  for step in 0 1 2 3; do
    kind=${kinds[$(( (round + step) % 4 ))]}
    "$kind"
    times[$kind]+="$took "
  done
done
read -r -a floors <<<"${times[floor]}"
read -r -a warms <<<"${times[warm]}"
read -r -a colds <<<"${times[cold]}"
read -r -a supervises <<<"${times[supervised]}"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
f=$(median "${floors[@]}"); w=$(median "${warms[@]}"); c=$(median "${colds[@]}")
s=$(median "${supervises[@]}")
echo "start to first frame, median of $runs alternated runs each (load average $load_before before, $load_after after):"
echo "  SDL floor ${f} ms (${floor_size[0]} x ${floor_size[1]}, the launcher's size here)"
echo "  launcher, frame cache present (warm) ${w} ms = $(ratio "$w" "$f") x floor"
echo "  launcher, frame cache empty (cold)   ${c} ms = $(ratio "$c" "$f") x floor"
echo "  through bootstrap (warm)             ${s} ms = $(ratio "$s" "$f") x floor"
echo "  runs: floor ${floors[*]}"
echo "        warm ${warms[*]}"
echo "        cold ${colds[*]}"
echo "        bootstrap ${supervises[*]}"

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
