#!/usr/bin/env bash
# launcher.exe's first frame under Wine on a private X server, against the floor for this
# platform: a Win32 window of the launcher's size that only paints a DIB with SetDIBitsToDevice
# (bench/win32_floor.c, built here with MinGW). Three kinds of start, alternating, RUNS rounds
# (default 9) after one round that is not counted: the floor; launcher.exe with the frame cache
# its earlier starts left (warm); launcher.exe with an empty cache (cold). Each is timed from the
# start of its process to its first frame on screen (the floor leaves a file once it has
# painted, the launcher its view in TALMORA_VIEW_SNAPSHOT) by bench/first_frame.cpp. Prints the
# medians, their ratios to the floor and the load average around the run.
#   BUILD_DIR=build/windows RUNS=9 bench/wine_window_bench.sh
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/windows}
runs=${RUNS:-9}
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null; kill ${xserver:-} 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work/display"
export DISPLAY=$xdisplay WINEPREFIX=$work/prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
# The prefix is made and its server started with the display, before anything is timed.
mkdir -p "$WINEPREFIX"
wineserver -p
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/win32_floor.exe" "$root/bench/win32_floor.c" \
  -luser32 -lgdi32
c++ -std=c++20 -O2 -o "$work/first_frame" "$root/bench/first_frame.cpp"
echo '{}' >"$work/none.json"  # no repository: no network work is counted

marks=$work/marks
mkdir -p "$marks"
run=0
next_marker() {
  run=$((run + 1))
  shown=$marks/shown-$run
}
timed() { took=$("$work/first_frame" "$shown" "$@"); }
floor() { next_marker; timed "$wine" "$work/win32_floor.exe" "$shown" 1200 780; }
warm() {
  next_marker
  TALMORA_VIEW_SNAPSHOT=$shown \
    timed "$wine" "$build/apps/launcher/launcher.exe" -config "$work/none.json"
}
cold() {
  next_marker
  # The frame cache lives in %LOCALAPPDATA% on Windows: a fresh one for every cold start.
  local cache=$work/cold-$run
  mkdir -p "$cache"
  LOCALAPPDATA=$cache TALMORA_VIEW_SNAPSHOT=$shown \
    timed "$wine" "$build/apps/launcher/launcher.exe" -config "$work/none.json"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
floor; warm; cold  # not counted: the programs come into the page cache, the warm frame is stored
kinds=(floor warm cold)
declare -A times=()
for round in $(seq "$runs"); do
  for step in 0 1 2; do
    kind=${kinds[$(( (round + step) % 3 ))]}
    "$kind"
    times[$kind]+="$took "
  done
done
# shellcheck disable=SC2086
floor_ms=$(median ${times[floor]})
for kind in floor warm cold; do
  # shellcheck disable=SC2086
  m=$(median ${times[$kind]})
  printf '%-6s median %7s ms  (%s x the floor)  runs: %s\n' "$kind" "$m" "$(ratio "$m" "$floor_ms")" "${times[$kind]}"
done
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
