#!/usr/bin/env bash
# Whole-program measurements of the TUF client, with the obvious baselines in the same run:
#  - refresh of a repository whose targets metadata lists 10,000 targets, cold and warm, by
#    talmora-tuf and (cold, once) by the tuf-js client;
#  - download of a 256 MiB target by talmora-tuf (verified) and by curl (not verified).
# Repositories are built once with @tufjs/models and cached under the build directory.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
cache=$build/bench-cache
tool=$build/apps/tools/talmora-tuf
tools=$root/tests/tuf-tools
runs=${RUNS:-7}
mkdir -p "$cache"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

if [ ! -f "$cache/tuf10k/.complete" ]; then
  echo "building the 10,000-target repository (once)..."
  rm -rf "$cache/tuf10k" && mkdir -p "$cache/tuf10k"
  python3 - "$cache/ops10k.json" <<'PY'
import json, sys
ops = [{"op": "init", "compact": True}]
for i in range(10000):
    ops.append({"op": "target", "path": f"game/data/pack{i % 50:02d}/asset-{i:05d}.bin",
                "content": f"asset {i}"})
ops.append({"op": "publish"})
json.dump(ops, open(sys.argv[1], "w"))
PY
  start=$(now_ms)
  node "$tools/tufrepo.js" "$cache/tuf10k" "@$cache/ops10k.json"
  echo "  built in $(( $(now_ms) - start )) ms"
  touch "$cache/tuf10k/.complete"
fi
if [ ! -f "$cache/tuf256/.complete" ]; then
  echo "building the 256 MiB target repository (once)..."
  rm -rf "$cache/tuf256" && mkdir -p "$cache/tuf256"
  head -c 268435456 /dev/urandom > "$cache/big.bin"
  node "$tools/tufrepo.js" "$cache/tuf256" \
    "[{\"op\":\"init\"},{\"op\":\"target\",\"path\":\"big.bin\",\"file\":\"$cache/big.bin\"},{\"op\":\"publish\"}]"
  touch "$cache/tuf256/.complete"
fi

port_file=$(mktemp)
"$build/bench/static_server" "$cache" > "$port_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$port_file" "$work"' EXIT
while [ ! -s "$port_file" ]; do sleep 0.05; done
url="http://127.0.0.1:$(cat "$port_file")"
work=$(mktemp -d)

echo "targets metadata: $(stat -c %s "$cache/tuf10k/metadata/targets.json") bytes"
best_cold=999999; best_warm=999999
for _ in $(seq "$runs"); do
  rm -rf "$work/meta"
  "$tool" --metadata-dir "$work/meta" init "$cache/tuf10k/root.json"
  start=$(now_ms)
  "$tool" --metadata-dir "$work/meta" --metadata-url "$url/tuf10k/metadata" refresh
  cold=$(( $(now_ms) - start ))
  start=$(now_ms)
  "$tool" --metadata-dir "$work/meta" --metadata-url "$url/tuf10k/metadata" refresh
  warm=$(( $(now_ms) - start ))
  (( cold < best_cold )) && best_cold=$cold
  (( warm < best_warm )) && best_warm=$warm
done
echo "talmora-tuf refresh, whole process: cold ${best_cold} ms, warm ${best_warm} ms (best of $runs)"

if [ "${SKIP_TUFJS:-0}" != 1 ]; then
  rm -rf "$work/jsmeta" && mkdir -p "$work/jsmeta"
  cp "$cache/tuf10k/root.json" "$work/jsmeta/root.json"
  start=$(now_ms)
  node "$tools/tufjs-refresh.js" "$work/jsmeta" "$url/tuf10k/metadata" >/dev/null
  tufjs=$(( $(now_ms) - start ))
  echo "tuf-js refresh, cold: ${tufjs} ms  (ratio tuf-js / talmora-tuf: $(( tufjs / (best_cold > 0 ? best_cold : 1) )))"
fi

best_tool=999999; best_curl=999999
"$tool" --metadata-dir "$work/big" init "$cache/tuf256/root.json"
for _ in $(seq 3); do
  rm -rf "$work/out" "$work/big/timestamp.json"
  start=$(now_ms)
  "$tool" --metadata-dir "$work/big" --metadata-url "$url/tuf256/metadata" --target-name big.bin \
    --target-base-url "$url/tuf256/targets" --target-dir "$work/out" download >/dev/null
  t=$(( $(now_ms) - start ))
  start=$(now_ms)
  curl -s -o "$work/curl.bin" "$url/tuf256/targets/big.bin"
  c=$(( $(now_ms) - start ))
  rm -f "$work/curl.bin"
  (( t < best_tool )) && best_tool=$t
  (( c < best_curl )) && best_curl=$c
done
echo "256 MiB target: talmora-tuf (refresh + download + verify) ${best_tool} ms, curl ${best_curl} ms"
