#!/usr/bin/env bash
# A fresh install of a build of 2,000 files totalling 1 GiB from a loopback server: launcher.exe
# of the windows tree under Wine against the Linux launcher, from the same repository in the same
# run (download by ranges, verify, activate). talmora-publish publishes the one folder as both
# platforms' builds and serves them. The wine server runs before the first timed run, so its
# start is not counted; the files are in the page cache. Also each launcher's peak memory (for
# launcher.exe, Wine's process with the program in it).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
windows=${WINDOWS_BUILD_DIR:-$root/build/windows}
cache=$build/bench-cache
runs=${RUNS:-3}
publish=$build/apps/tools/talmora-publish
"$root/bench/verify_bench.sh" >/dev/null  # makes the 2,000 files once
files=$cache/verify/releases/build-bench
repo=$cache/wine-install-repo

if [ ! -f "$repo.complete" ]; then
  echo "publishing the 1 GiB build for both platforms (once)..."
  rm -rf "$repo" "$repo.keys"
  "$publish" init "$repo" > /dev/null
  for platform in linux-amd64 windows-amd64; do
    "$publish" add-game "$repo" --env prod --version 1.0.0 --platform "$platform" \
      --entry file-0.bin "$files"
  done
  touch "$repo.complete"
fi

work=$(mktemp -d)
"$publish" serve "$repo" --port 0 > "$work/serving" &
server=$!
start_wine "$windows"
trap 'kill $server 2>/dev/null; stop_wine "$windows"; rm -rf "$work"' EXIT
while ! grep -q "^serving " "$work/serving"; do sleep 0.05; done
url=$(sed -n 's/^serving .* at //p' "$work/serving")
cat > "$work/launcher.json" <<JSON
{"metadata_url":"$url/metadata","targets_url":"$url/targets","trusted_root":"$repo/metadata/1.root.json",
 "install_dir":"game","allow_local_http":true}
JSON
cat "$repo"/targets/game/*.zip > /dev/null
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Runs one fresh install with the command given; prints "milliseconds peak-KiB".
install() {
  rm -rf "$work/game"
  local s t
  s=$(now_ms)
  (cd "$work" && /usr/bin/time -f "%M" -o "$work/mem" "$@" -config "$work/launcher.json" \
    -action install > "$work/out")
  t=$(( $(now_ms) - s ))
  grep -q "^Ready to play: 1.0.0" "$work/out" || { cat "$work/out" >&2; exit 1; }
  echo "$t $(cat "$work/mem")"
}
best_linux=999999; best_wine=999999; peak_linux=0; peak_wine=0
for _ in $(seq "$runs"); do
  read -r t m < <(install "$build/apps/launcher/launcher")
  (( t < best_linux )) && best_linux=$t; (( m > peak_linux )) && peak_linux=$m
  read -r t m < <(install "$wine" "$windows/apps/launcher/launcher.exe")
  (( t < best_wine )) && best_wine=$t; (( m > peak_wine )) && peak_wine=$m
done
echo "fresh install 2,000 files / 1 GiB: launcher.exe under Wine ${best_wine} ms, Linux launcher ${best_linux} ms"
python3 -c "print(f'  Wine / Linux = {$best_wine/$best_linux:.2f}; peak memory {$peak_wine/1024:.1f} MiB under Wine, {$peak_linux/1024:.1f} MiB on Linux')"
