#!/usr/bin/env bash
# What an installation costs in time, bytes and disk, in one run:
#  1. a fresh install of 2,000 incompressible files (1 GiB) from a loopback server, against
#     curl downloading the same archive plus unzip unpacking it;
#  2. an update where 3 % of the files changed: archive bytes the server sent, against the
#     changed entries' compressed size plus the tail the launcher reads;
#  3. the peak disk use of the installation directory during the fresh install, against the
#     size of the build.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
cache=$build/bench-cache
runs=${RUNS:-3}
files=$cache/verify/releases/build-bench  # the same 2,000 files as bench/verify_bench.sh
if [ ! -f "$files/file-1999.bin" ]; then
  echo "making 2,000 files of 1 GiB in all (once)..."
  mkdir -p "$files"
  for i in $(seq 0 1999); do head -c 536870 /dev/urandom > "$files/file-$i.bin"; done
fi
repo=$cache/transfer-repo
tufrepo() { node "$root/tests/tuf-tools/tufrepo.js" "$repo" "$1" >/dev/null; }
manifest_for() {  # DIR VERSION ARCHIVE OUT
  python3 - "$@" <<'PY'
import hashlib, json, os, sys
d, version, archive, out = sys.argv[1:5]
files = {}
for name in sorted(os.listdir(d)):
    data = open(os.path.join(d, name), "rb").read()
    files[name] = {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
json.dump({"schema": 1, "version": version, "platform": "linux-amd64", "archive": archive,
           "entry": "file-0.bin", "files": files}, open(out, "w"))
PY
}

if [ ! -f "$repo/.complete" ]; then
  echo "packing the 1 GiB build and its 3 % update (once)..."
  rm -rf "$repo" "$cache/transfer-v2" && mkdir -p "$repo"
  (cd "$files" && zip -q -r "$cache/transfer-v1.zip" .)
  cp -al "$files" "$cache/transfer-v2"
  for i in $(seq 0 33 1999 | head -60); do
    rm "$cache/transfer-v2/file-$i.bin"
    head -c 536870 /dev/urandom > "$cache/transfer-v2/file-$i.bin"
    echo "file-$i.bin"
  done > "$cache/transfer-changed.txt"
  (cd "$cache/transfer-v2" && zip -q -r "$cache/transfer-v2.zip" .)
  manifest_for "$files" 1.0.0 game/talmora-1.0.0.zip "$cache/transfer-v1.json"
  manifest_for "$cache/transfer-v2" 2.0.0 game/talmora-2.0.0.zip "$cache/transfer-v2.json"
  tufrepo '[{"op":"init"}]'
  touch "$repo/.complete"
fi
publish() {  # VERSION
  tufrepo "[{\"op\":\"target\",\"path\":\"game/linux-amd64.json\",\"file\":\"$cache/transfer-v$1.json\"},{\"op\":\"target\",\"path\":\"game/talmora-$1.0.0.zip\",\"file\":\"$cache/transfer-v$1.zip\"},{\"op\":\"publish\"}]"
}

work=$(mktemp -d)
"$build/bench/static_server" --count "$work/sent" "$repo" > "$work/port" &
server=$!
trap 'kill $server $watcher 2>/dev/null; rm -rf "$work"' EXIT
watcher=
while [ ! -s "$work/port" ]; do sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")"
cat > "$work/launcher.json" <<JSON
{"metadata_url":"$url/metadata","targets_url":"$url/targets","trusted_root":"$repo/root.json",
 "install_dir":"$work/game","allow_local_http":true}
JSON
sent() { cat "$work/sent" 2>/dev/null || echo 0; }
launcher() { "$build/apps/launcher/launcher" -config "$work/launcher.json" -action install > /dev/null; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

publish 1
digest=$(sha256sum "$cache/transfer-v1.zip" | cut -c1-64)
cat "$cache/transfer-v1.zip" > /dev/null
build_size=$(python3 -c "import json; print(sum(f['size'] for f in json.load(open('$cache/transfer-v1.json'))['files'].values()))")

best_ours=999999; best_base=999999; peak=0
for _ in $(seq "$runs"); do
  rm -rf "$work/game"
  ( set +e; while :; do du -sb "$work/game" 2>/dev/null | cut -f1; sleep 0.05; done ) > "$work/du" &
  watcher=$!
  s=$(now_ms); launcher; t=$(( $(now_ms) - s ))
  kill $watcher 2>/dev/null || true; wait $watcher 2>/dev/null || true; watcher=
  (( t < best_ours )) && best_ours=$t
  p=$(sort -n "$work/du" | tail -1); (( p > peak )) && peak=$p
  rm -rf "$work/base" && mkdir -p "$work/base"
  s=$(now_ms)
  curl -s -o "$work/base/a.zip" "$url/targets/game/$digest.talmora-1.0.0.zip"
  unzip -q "$work/base/a.zip" -d "$work/base/out"
  t=$(( $(now_ms) - s )); (( t < best_base )) && best_base=$t
  rm -rf "$work/base"
done
echo "fresh install, 2,000 files / 1 GiB: launcher ${best_ours} ms, curl + unzip ${best_base} ms"
python3 -c "print(f'  launcher / (curl + unzip) = {$best_ours/$best_base:.2f}')"
echo "peak disk use during the install: $peak bytes for a build of $build_size bytes"
python3 -c "print(f'  peak / build = {$peak/$build_size:.3f}')"

publish 2
before=$(sent)
s=$(now_ms); launcher; t=$(( $(now_ms) - s ))
fetched=$(( $(sent) - before ))
python3 - "$cache/transfer-v2.zip" "$cache/transfer-changed.txt" "$fetched" "$t" <<'PY'
import os, sys, zipfile
archive, changed_list, fetched, ms = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
changed = set(open(changed_list).read().split())
compressed = sum(i.compress_size for i in zipfile.ZipFile(archive).infolist() if i.filename in changed)
tail = min(os.path.getsize(archive), 256 * 1024)
print(f"update of {len(changed)} of 2,000 files: {fetched} archive bytes fetched in {ms} ms; "
      f"changed entries {compressed} bytes compressed, tail {tail}")
print(f"  fetched / (changed compressed + tail) = {fetched / (compressed + tail):.3f}")
PY
