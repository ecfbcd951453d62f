# shellcheck shell=bash
# Sourced by the scripts of scripts/ and bench/: what several of them do, done one way.
#   source "$(dirname "$0")/lib.sh"            (from scripts/)
#   source "$(dirname "$0")/../scripts/lib.sh" (from bench/)

# The checkout's root, whichever directory the script was started from.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Builds and test runs use every core of the machine.
jobs=$(nproc)

# Installs Debian packages, quietly: directly as root, else through sudo.
apt_install() {
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "$@" >/dev/null
}

# Configures a CMake preset (build/PRESET), quietly. `configure_preset_once` leaves a configured
# tree as it is: the build itself configures again when a CMakeLists.txt changed.
configure_preset() { cmake --preset "$1" >/dev/null; }
configure_preset_once() { [ -f "$root/build/$1/build.ninja" ] || configure_preset "$1"; }

# Builds a configured preset; further arguments go to `cmake --build` (--target ...).
build_preset() {
  local preset=$1
  shift
  cmake --build --preset "$preset" -j "$jobs" "$@"
}

# A step's heading in a demo's output.
say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

# Waits up to 5 s for a line matching PATTERN in FILE (a server's log naming its address). Never
# fails: the caller reads the file next and finds out there.
await_line() {
  local file=$1 pattern=$2
  for _ in $(seq 100); do grep -q "$pattern" "$file" 2>/dev/null && return 0; sleep 0.05; done
  return 0
}

# Starts a private X server and waits until it is up: Xvfb chooses a free display and writes its
# number to DISPLAY_FILE. Sets `xserver` (its process, for the caller's clean-up) and `xdisplay`.
# shellcheck disable=SC2034  # both are the caller's
start_xvfb() {
  local display_file=$1
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xserver=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
  xdisplay=":$(cat "$display_file")"
}

# Starts the wine server of a build tree's private prefix (BUILD/wineprefix, created on first use)
# and its services, and leaves it running (`wineserver -p`) until the caller's tests are done:
# otherwise the services started by the first test inherit its output pipe, and CTest waits for
# that pipe to close, seconds per test or for ever. `stop_wine BUILD` ends it.
start_wine() {
  local prefix="$1/wineprefix" wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=wine64
  # The server runs in the prefix's folder, so it must exist first; the first program fills it.
  mkdir -p "$prefix"
  # A server already running for this prefix (a developer's, or an earlier stage's) is kept: it
  # refuses a second one with status 2.
  WINEPREFIX="$prefix" wineserver -p || [ $? -eq 2 ]
  WINEPREFIX="$prefix" WINEDEBUG=-all "$wine" cmd /c exit >/dev/null 2>&1 </dev/null
}
stop_wine() { WINEPREFIX="$1/wineprefix" wineserver -k 2>/dev/null || true; }
