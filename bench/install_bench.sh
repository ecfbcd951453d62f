#!/usr/bin/env bash
# Installing a build of 2,000 files totalling 1 GiB from a loopback server with the launcher
# (download, verify, unpack, verify every file, activate), against curl downloading the same
# archive plus unzip unpacking it, in the same run. Also the launcher's peak memory.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
cache=$build/bench-cache
runs=${RUNS:-3}
"$root/bench/verify_bench.sh" >/dev/null  # makes the 2,000 files once
files=$cache/verify/releases/build-bench
repo=$cache/install-repo

if [ ! -f "$repo/.complete" ]; then
  echo "packing and publishing the 1 GiB build (once)..."
  rm -rf "$repo" && mkdir -p "$repo"
  (cd "$files" && zip -q -r "$cache/install.zip" .)
  python3 - "$cache/verify/manifest.json" "$cache/install-manifest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["archive"] = "game/talmora-bench.zip"
json.dump(m, open(sys.argv[2], "w"))
PY
  node "$root/tests/tuf-tools/tufrepo.js" "$repo" \
    "[{\"op\":\"init\"},{\"op\":\"target\",\"path\":\"game/linux-amd64.json\",\"file\":\"$cache/install-manifest.json\"},{\"op\":\"target\",\"path\":\"game/talmora-bench.zip\",\"file\":\"$cache/install.zip\"},{\"op\":\"publish\"}]"
  touch "$repo/.complete"
fi

work=$(mktemp -d)
port_file=$work/port
"$build/bench/static_server" "$repo" > "$port_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
while [ ! -s "$port_file" ]; do sleep 0.05; done
url="http://127.0.0.1:$(cat "$port_file")"
cat > "$work/launcher.json" <<JSON
{"metadata_url":"$url/metadata","targets_url":"$url/targets","trusted_root":"$repo/root.json",
 "install_dir":"$work/game","allow_local_http":true}
JSON
digest=$(sha256sum "$cache/install.zip" | cut -c1-64)
cat "$cache/install.zip" > /dev/null

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
best_ours=999999; best_base=999999; peak=0
for _ in $(seq "$runs"); do
  rm -rf "$work/game"
  s=$(now_ms)
  /usr/bin/time -f "%M" -o "$work/mem" "$build/apps/launcher/launcher" -config "$work/launcher.json" \
    -action install > /dev/null
  t=$(( $(now_ms) - s ))
  (( t < best_ours )) && best_ours=$t
  m=$(cat "$work/mem"); (( m > peak )) && peak=$m
  rm -rf "$work/base" && mkdir -p "$work/base"
  s=$(now_ms)
  curl -s -o "$work/base/a.zip" "$url/targets/game/$digest.talmora-bench.zip"
  unzip -q "$work/base/a.zip" -d "$work/base/out"
  t=$(( $(now_ms) - s ))
  (( t < best_base )) && best_base=$t
done
echo "install 2,000 files / 1 GiB: launcher ${best_ours} ms, curl + unzip ${best_base} ms"
python3 -c "print(f'  launcher / (curl + unzip) = {$best_ours/$best_base:.2f}; launcher peak memory {$peak/1024:.1f} MiB')"
