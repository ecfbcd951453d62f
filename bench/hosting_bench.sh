#!/usr/bin/env bash
# Many launchers against one static host while the publisher deploys new releases into it:
# Debian's nginx over HTTPS (HTTP/2, gzip for JSON, the caching rules of deploy/nginx.conf) on
# loopback, serving the web root that `talmora-publish deploy` writes.
#  1. ROUNDS waves of CHECKS launchers checking at once (new homes each wave);
#  2. INSTALLS launchers installing a BUILD_MIB MiB build at once.
# Meanwhile a new release (a changed 1 MiB file beside the large one), published beforehand, is
# deployed every DEPLOY_EVERY seconds. Prints requests per second, the launchers' peak memory
# (/usr/bin/time %M), nginx's CPU time per check, and the outcome of every run: success, or a
# failure with its message; every installed build is checked file by file against a manifest
# the publisher signed.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
checks=${CHECKS:-200}
installs=${INSTALLS:-20}
build_mib=${BUILD_MIB:-64}
deploy_every=${DEPLOY_EVERY:-3}
rounds=${ROUNDS:-3}  # waves of checks, so that they span several deploys
packed=${RELEASES:-12}  # releases ready to deploy during the load
launcher=$build/apps/launcher/launcher
publish=$build/apps/tools/talmora-publish
for tool in "$launcher" "$publish" /usr/sbin/nginx /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build first; scripts/setup installs nginx)" >&2; exit 1; }
done

work=$(mktemp -d)
nginx_pid=""
deployer_pid=""
cleanup() {
  [ -n "$deployer_pid" ] && kill "$deployer_pid" 2>/dev/null && wait "$deployer_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

sh "$root/tests/support/make-test-ca.sh" "$work/certs" >/dev/null 2>&1 || { mkdir -p "$work/certs"; sh "$root/tests/support/make-test-ca.sh" "$work/certs" >/dev/null; }
"$publish" init "$work/repo" >/dev/null
mkdir -p "$work/source/bin" "$work/source/data"
cp "$build/tests/fake_game" "$work/source/bin/talmora"
head -c $((build_mib << 20)) /dev/urandom > "$work/source/data/level.pak"
publish_release() {  # N: publishes 1.N.0 into the repository
  head -c 1048576 /dev/urandom > "$work/source/data/patch.bin"
  "$publish" add-game "$work/repo" --env prod --version "1.$1.0" --entry bin/talmora "$work/source" >/dev/null
}
# Packing a 64 MiB build takes longer than the deploy cadence on a small machine, so the releases
# deployed during the load are published beforehand, each into a copy of the repository as it
# stood then (hard links: the tool replaces files by rename, never in place).
publish_release 0
"$publish" deploy "$work/repo" --to "$work/www" --keep 60 >/dev/null
for n in $(seq "$packed"); do
  publish_release "$n"
  cp -al "$work/repo" "$work/packed-$n"
done
release() {  # N: deploys the N-th release published beforehand
  [ -d "$work/packed-$1" ] || return 0
  "$publish" deploy "$work/packed-$1" --to "$work/www" --keep 60 >/dev/null
  echo "$1" > "$work/deployed"
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/temp"
sed -e "s|listen 443 ssl http2;|listen 127.0.0.1:$port ssl http2;|" -e '/listen \[::\]:443/d' \
    -e "s|/etc/ssl/certs/updates.example.com.pem|$work/certs/server.pem|" \
    -e "s|/etc/ssl/private/updates.example.com.key|$work/certs/server.key|" \
    -e "s|root /srv/talmora;|root $work/www;|" "$root/deploy/nginx.conf" > "$work/nginx/site.conf"
{
  [ "$(id -u)" -eq 0 ] && echo "user root;"
  echo "worker_processes 2; pid $work/nginx/pid; error_log $work/nginx/error.log warn;"
  echo "events { worker_connections 4096; }"
  echo "http { access_log $work/nginx/access.log; sendfile on; keepalive_timeout 30;"
  for t in client_body proxy fastcgi uwsgi scgi; do echo " ${t}_temp_path $work/nginx/temp/$t;"; done
  echo " include $work/nginx/site.conf; }"
} > "$work/nginx/nginx.conf"
/usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done

nginx_cpu_ticks() {  # master and workers, in clock ticks
  local total=0 pid
  for pid in $nginx_pid $(pgrep -P "$nginx_pid"); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$total"
}
home_for() {  # KIND I
  local home=$work/homes/$1-$2
  mkdir -p "$home"
  printf '{"metadata_url":"https://127.0.0.1:%s/metadata","targets_url":"https://127.0.0.1:%s/targets","trusted_root":"%s","install_dir":"game"}' \
    "$port" "$port" "$work/repo/metadata/1.root.json" > "$home/launcher.json"
  echo "$home"
}
run_many() {  # KIND COUNT ACTION WAVE
  local i home pids=()
  for i in $(seq "$2"); do
    home=$(home_for "$1" "$4-$i")
    (cd "$home" && SSL_CERT_FILE=$work/certs/ca.pem /usr/bin/time -f %M -o time \
        "$launcher" -config launcher.json -action "$3" > out 2> err; echo $? > rc) &
    pids+=($!)
  done
  wait "${pids[@]}" || true
}

( n=1; while true; do sleep "$deploy_every"; release "$n"; n=$((n + 1)); done ) &
deployer_pid=$!

phase() {  # KIND COUNT ACTION WAVES
  local before_requests before_cpu start end
  before_requests=$(wc -l < "$work/nginx/access.log")
  before_cpu=$(nginx_cpu_ticks)
  start=$(date +%s.%N)
  for wave in $(seq "$4"); do run_many "$1" "$2" "$3" "$wave"; done
  end=$(date +%s.%N)
  local requests=$(( $(wc -l < "$work/nginx/access.log") - before_requests ))
  local ticks=$(( $(nginx_cpu_ticks) - before_cpu ))
  python3 - "$work/homes" "$1" "$(($2 * $4))" "$start" "$end" "$requests" "$ticks" "$(getconf CLK_TCK)" <<'PY'
import glob, os, sys
homes, kind, count, start, end, requests, ticks, hz = sys.argv[1:9]
count, wall = int(count), float(end) - float(start)
ok, failed, peak = 0, [], 0
for home in sorted(glob.glob(f"{homes}/{kind}-*")):
    rc = open(f"{home}/rc").read().strip()
    peak = max(peak, int(open(f"{home}/time").read().split()[-1]))
    if rc == "0":
        ok += 1
    else:
        failed.append(open(f"{home}/err").read().strip())
cpu_ms = int(ticks) * 1000 / int(hz)
print(f"{kind}: {count} runs in {wall:.1f} s: {ok} succeeded, {len(failed)} failed")
print(f"  {requests} requests, {int(requests) / wall:.0f} requests/s; launcher peak memory {peak / 1024:.1f} MiB")
print(f"  nginx CPU {cpu_ms:.0f} ms in all, {cpu_ms / count:.2f} ms per {kind[:-1]}")
for message in sorted(set(failed)):
    print(f"  failure ({failed.count(message)}x): {message}")
PY
}

echo "nginx $(/usr/sbin/nginx -v 2>&1 | sed 's|.*/||'), HTTP/2, $(nproc) cores; a new release every ${deploy_every} s"
phase checks "$checks" check "$rounds"
phase installs "$installs" install 1
kill "$deployer_pid"; wait "$deployer_pid" 2>/dev/null || true; deployer_pid=""
echo "releases deployed during the load: $(cat "$work/deployed" 2>/dev/null || echo 0) (of $packed ready)"

# Every installed build, file by file, against a manifest the publisher signed.
python3 - "$work" <<'PY'
import glob, hashlib, json, os, sys
work = sys.argv[1]
signed = []
for path in glob.glob(f"{work}/repo/targets/game/*.json"):
    signed.append(json.load(open(path))["files"])
checked = bad = 0
for state_file in glob.glob(f"{work}/homes/installs-*/game/installed.json"):
    current = json.load(open(state_file))["current"]
    files = current["manifest"]["files"]
    if files not in signed:
        bad += 1; print(f"  not a signed manifest: {state_file}"); continue
    base = os.path.join(os.path.dirname(state_file), "releases", current["directory"])
    for name, entry in files.items():
        data = open(os.path.join(base, name), "rb").read()
        if len(data) != entry["size"] or hashlib.sha256(data).hexdigest() != entry["sha256"]:
            bad += 1; print(f"  unverified file {name} in {base}")
    checked += 1
unfinished = [d for d in glob.glob(f"{work}/homes/installs-*/game/releases/build-*")
              if not os.path.exists(os.path.join(os.path.dirname(os.path.dirname(d)), "installed.json"))]
print(f"installed builds checked against signed manifests: {checked}, mismatches: {bad}, "
      f"builds without a record: {len(unfinished)}")
PY
