#!/usr/bin/env bash
# Verifying an installed build of 2,000 files totalling 1 GiB (in the page cache), against
# sha256sum and openssl over the same files in the same run.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
cache=$build/bench-cache/verify
runs=${RUNS:-3}
build_dir=$cache/releases/build-bench

if [ ! -f "$cache/manifest.json" ]; then
  echo "making 2,000 files of 1 GiB in all (once)..."
  mkdir -p "$build_dir"
  for i in $(seq 0 1999); do
    head -c 536870 /dev/urandom > "$build_dir/file-$i.bin"
  done
  (cd "$build_dir" && sha256sum -- *) | python3 -c '
import json, os, sys
files = {}
for line in sys.stdin:
    digest, name = line.split(None, 1)
    name = name.strip().lstrip("*")
    files[name] = {"size": os.path.getsize(os.path.join(sys.argv[1], name)), "sha256": digest}
json.dump({"schema": 1, "version": "1.0.0", "platform": "linux-amd64", "archive": "b.zip",
           "entry": "file-0.bin", "files": files}, open(sys.argv[2], "w"))
' "$build_dir" "$cache/manifest.json"
fi
cat "$build_dir"/* > /dev/null  # into the page cache

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
best() { local best=999999; for t in "$@"; do (( t < best )) && best=$t; done; echo "$best"; }
ours=(); shasum=(); ossl=()
for _ in $(seq "$runs"); do
  s=$(now_ms); "$build/bench/verify_tool" "$cache/manifest.json" "$cache/releases" build-bench; ours+=($(( $(now_ms) - s )))
  s=$(now_ms); (cd "$build_dir" && sha256sum -- * > /dev/null); shasum+=($(( $(now_ms) - s )))
  s=$(now_ms); (cd "$build_dir" && openssl dgst -sha256 -- * > /dev/null); ossl+=($(( $(now_ms) - s )))
done
o=$(best "${ours[@]}"); s=$(best "${shasum[@]}"); d=$(best "${ossl[@]}")
echo "verify 2,000 files / 1 GiB: talmora ${o} ms, sha256sum ${s} ms, openssl dgst ${d} ms"
python3 -c "print(f'  sha256sum / talmora = {$s/$o:.2f}x, openssl / talmora = {$d/$o:.2f}x')"
