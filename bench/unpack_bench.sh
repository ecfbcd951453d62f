#!/usr/bin/env bash
# Unpacking the release archive of a build of 2,000 files totalling 1 GiB (in the page cache)
# as the whole-archive install does (every entry checked, hashed while written, the tree made
# durable), against unzip over the same archive in the same run.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
cache=$build/bench-cache
runs=${RUNS:-3}
"$root/bench/verify_bench.sh" >/dev/null  # makes the 2,000 files once
if [ ! -f "$cache/unpack.zip" ]; then
  echo "packing the 1 GiB build (once)..."
  (cd "$cache/verify/releases/build-bench" && zip -q -r "$cache/unpack.zip.part" .)
  mv "$cache/unpack.zip.part" "$cache/unpack.zip"
fi
cat "$cache/unpack.zip" > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
best() { local best=999999; for t in "$@"; do (( t < best )) && best=$t; done; echo "$best"; }
ours=(); base=()
for _ in $(seq "$runs"); do
  rm -rf "$work/ours" "$work/base"
  s=$(now_ms)
  "$build/bench/unpack_tool" "$cache/verify/manifest.json" "$cache/unpack.zip" "$work/ours"
  ours+=($(( $(now_ms) - s )))
  s=$(now_ms); unzip -q "$cache/unpack.zip" -d "$work/base"; sync -f "$work/base"
  base+=($(( $(now_ms) - s )))
done
o=$(best "${ours[@]}"); b=$(best "${base[@]}")
echo "unpack 2,000 files / 1 GiB: talmora ${o} ms, unzip + sync ${b} ms"
python3 -c "print(f'  (unzip + sync) / talmora = {$b/$o:.2f}x')"
