#!/usr/bin/env bash
# What an installation costs in time, bytes and disk, in one run:
#  1. a fresh install of 2,000 incompressible files (1 GiB) from a loopback server, against
#     curl downloading the same archive plus unzip unpacking it;
#  2. an update where 3 % of the files changed: archive bytes the server sent, against the
#     changed entries' compressed size plus the tail the launcher reads;
#  3. the peak disk use of the installation directory during the fresh install, against the
#     size of the build;
#  4. a chunk-level update of one 1 GiB pack (half compressible, half not) published with
#     talmora-publish, changed in 20 scattered 8 KiB places plus a 1 KiB insertion at 100 MiB:
#     archive bytes fetched against the compressed bytes of the chunks that hold a change, the
#     archive against plain deflate, the update's time and peak memory against a fresh install,
#     the publisher's rate and the index's size. CHUNKS_ONLY=1 runs this part alone.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
cache=$build/bench-cache
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

chunk_bench() {
  local dir=$cache/chunk-pack publish_tool=$build/apps/tools/talmora-publish
  if [ ! -f "$dir/.complete" ]; then
    echo "making a 1 GiB pack and its edited version (once)..."
    rm -rf "$dir" && mkdir -p "$dir/v1/data" "$dir/v2/data"
    python3 - "$dir" <<'PY'
import os, random, sys
d = sys.argv[1]
rng = random.Random(36)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9)))
         for _ in range(4000)]
half = 512 << 20
with open(os.path.join(d, "v1/data/pack.pak"), "wb") as out:
    written = 0
    while written < half:
        block = (" ".join(rng.choices(words, k=12000)) + "\n").encode()[: min(1 << 16, half - written)]
        out.write(block)
        written += len(block)
    left = half
    while left:
        n = min(1 << 20, left)
        out.write(os.urandom(n))
        left -= n
size = 1 << 30
edits = sorted(rng.randrange(0, size - 8192) for _ in range(20))
with open(os.path.join(d, "v1/data/pack.pak"), "rb") as src, \
        open(os.path.join(d, "v2/data/pack.pak"), "wb") as out:
    at = 0
    marks = sorted([(e, "overwrite") for e in edits] + [(100 << 20, "insert")])
    for offset, kind in marks:
        if offset < at:
            continue
        out.write(src.read(offset - at))
        at = offset
        if kind == "insert":
            out.write(os.urandom(1024))
        else:
            out.write(os.urandom(8192))
            src.seek(8192, 1)
            at += 8192
    while True:
        block = src.read(1 << 20)
        if not block:
            break
        out.write(block)
PY
    printf '#!/bin/sh\n' > "$dir/v1/talmora" && cp "$dir/v1/talmora" "$dir/v2/talmora"
    touch "$dir/.complete"
  fi
  local work repo keys server
  work=$(mktemp -d) repo=$work/repo keys=$work/keys
  "$publish_tool" init "$repo" --keys "$keys" > /dev/null
  local s add_ms
  s=$(now_ms)
  "$publish_tool" add-game "$repo" --keys "$keys" --env prod --version 1.0.0 --entry talmora \
    "$dir/v1" > /dev/null
  add_ms=$(( $(now_ms) - s ))
  "$build/bench/static_server" --count "$work/sent" "$repo" > "$work/port" &
  server=$!
  while [ ! -s "$work/port" ]; do sleep 0.05; done
  local url="http://127.0.0.1:$(cat "$work/port")"
  for home in a b; do
    cat > "$work/$home.json" <<JSON
{"metadata_url":"$url/metadata","targets_url":"$url/targets",
 "trusted_root":"$repo/metadata/1.root.json","install_dir":"$work/$home","allow_local_http":true}
JSON
  done
  run() {  # HOME: install, printing the log to HOME.log and the peak memory in KiB to HOME.rss
    /usr/bin/time -f %M -o "$work/$1.rss" "$build/apps/launcher/launcher" \
      -config "$work/$1.json" -action install > "$work/$1.log"
  }
  sent() { cat "$work/sent" 2>/dev/null || echo 0; }
  run a
  "$publish_tool" add-game "$repo" --keys "$keys" --env prod --version 2.0.0 --entry talmora \
    "$dir/v2" > /dev/null
  local before update_ms fresh_ms fetched
  before=$(sent)
  s=$(now_ms); run a; update_ms=$(( $(now_ms) - s ))
  fetched=$(( $(sent) - before ))
  local update_rss
  update_rss=$(cat "$work/a.rss")
  s=$(now_ms); run b; fresh_ms=$(( $(now_ms) - s ))
  kill $server 2>/dev/null || true
  grep -h "Chunks fetched" "$work/a.log" || echo "(no chunk-level update in the log)"
  python3 - "$repo/targets/game" "$fetched" "$update_ms" "$fresh_ms" "$add_ms" "$update_rss" \
    "$(cat "$work/b.rss")" "$dir/v2/data/pack.pak" <<'PY'
import glob, hashlib, os, struct, sys, zipfile, zlib
folder, fetched, update_ms, fresh_ms, add_ms, update_rss, fresh_rss, pack = sys.argv[1:9]
fetched, update_ms, fresh_ms, add_ms = int(fetched), int(update_ms), int(fresh_ms), int(add_ms)
def index(version):
    data = open(glob.glob(f"{folder}/*.talmora-{version}.chunks")[0], "rb").read()
    at, chunks = 24, []
    for _ in range(struct.unpack_from("<I", data, 20)[0]):
        n = struct.unpack_from("<H", data, at)[0]; at += 2 + n + 8
        count = struct.unpack_from("<I", data, at)[0]; at += 4
        for _ in range(count):
            chunks.append(struct.unpack_from("<QIQI32s", data, at)); at += 56
    return len(data), chunks
_, old = index("1.0.0")
index_size, new = index("2.0.0")
had = {c[4] for c in old}
changed = [c for c in new if c[4] not in had]
changed_bytes = sum(c[3] for c in changed)
archive = glob.glob(f"{folder}/*.talmora-2.0.0.zip")[0]
length = os.path.getsize(archive)
tail = min(length, 256 * 1024)
entry = next(i for i in zipfile.ZipFile(archive).infolist() if i.filename == "data/pack.pak")
plain = zlib.compressobj(9, zlib.DEFLATED, -15)
plain_size = 0
with open(pack, "rb") as f:
    while block := f.read(1 << 20):
        plain_size += len(plain.compress(block))
plain_size += len(plain.flush())
# The server counts archive bytes; the index comes beside them, once.
print(f"chunk-level update of a 1 GiB pack: {len(changed)} of {len(new)} chunks changed, "
      f"{changed_bytes} bytes compressed; {fetched} archive bytes fetched (tail {tail}), "
      f"plus the index")
print(f"  (archive bytes - tail) / changed chunks' compressed bytes = "
      f"{(fetched - tail) / changed_bytes:.3f}")
print(f"  archive entry {entry.compress_size} bytes against plain deflate {plain_size}: "
      f"growth {100 * (entry.compress_size / plain_size - 1):.2f} %")
print(f"  update {update_ms} ms (peak RSS {int(update_rss) // 1024} MiB) against a fresh install "
      f"{fresh_ms} ms (peak RSS {int(fresh_rss) // 1024} MiB)")
print(f"  add-game of the 1 GiB build: {add_ms} ms, {1024 * 1000 / add_ms:.0f} MiB/s")
print(f"  chunk index: {index_size} bytes for 1 GiB")
PY
  rm -rf "$work"
}
if [ "${CHUNKS_ONLY:-0}" = 1 ]; then
  chunk_bench
  exit 0
fi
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

chunk_bench
