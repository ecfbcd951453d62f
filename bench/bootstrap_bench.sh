#!/usr/bin/env bash
# Supervisor overhead: from `bootstrap` starting to its launcher child running, for a small
# launcher build and for one with a 256 MiB file (the largest a launcher file may be), against
# starting the child directly and against sha256sum of the same files, in the same run. The
# child is /bin/true under the launcher's entry name; the run is headless (-version), so no
# handshake delay is counted. The files are in the page cache.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
. "$root/bench/home_records.sh"
build=${BUILD_DIR:-$root/build/default}
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A home with bootstrap and one staged build of the entry and UI-NOTICES.txt of `size` bytes.
make_home() {
  local home=$1 size=$2
  mkdir -p "$home/.launcher/releases/build-bench"
  cp "$build/apps/bootstrap/bootstrap" "$home/bootstrap"
  cp /bin/true "$home/.launcher/releases/build-bench/talmora-launcher-ui"
  head -c "$size" /dev/zero > "$home/.launcher/releases/build-bench/UI-NOTICES.txt"
  write_installed_state "$home"
  cat "$home/.launcher/releases/build-bench/"* > /dev/null
}

now_us() { echo $(( $(date +%s%N) / 1000 )); }
best() { local b=999999999; for t in "$@"; do (( t < b )) && b=$t; done; echo "$b"; }

for size in 1024 268435456; do
  home="$work/home-$size"
  make_home "$home" "$size"
  direct=(); supervised=(); shasum=()
  for _ in $(seq "$runs"); do
    s=$(now_us); "$home/.launcher/releases/build-bench/talmora-launcher-ui"; direct+=($(( $(now_us) - s )))
    s=$(now_us); "$home/bootstrap" -version; supervised+=($(( $(now_us) - s )))
    s=$(now_us); sha256sum "$home/.launcher/releases/build-bench/"* > /dev/null; shasum+=($(( $(now_us) - s )))
  done
  d=$(best "${direct[@]}"); b=$(best "${supervised[@]}"); h=$(best "${shasum[@]}")
  echo "launcher build of $(( size / 1024 )) KiB + entry: bootstrap to child ended ${b} us," \
       "child alone ${d} us, overhead $(( b - d )) us; sha256sum of the files ${h} us"
done
