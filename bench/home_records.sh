# Sourced by the benchmarks that start `bootstrap`: the records of a supervisor home.

# Writes HOME/.launcher/installed.json naming HOME/.launcher/releases/build-bench, whose entry
# "talmora-launcher-ui" and "UI-NOTICES.txt" must be in place, as the one verified build.
write_installed_state() {
  python3 - "$1" <<'PY'
import hashlib, json, os, sys
home = sys.argv[1]
build = os.path.join(home, ".launcher/releases/build-bench")
files = {}
for name in ("talmora-launcher-ui", "UI-NOTICES.txt"):
    data = open(os.path.join(build, name), "rb").read()
    files[name] = {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
manifest = {"sequence": 1, "schema": 1, "version": "1", "platform": "linux-amd64",
            "archive": "launcher/b.zip", "entry": "talmora-launcher-ui", "files": files}
json.dump({"current": {"directory": "build-bench", "manifest": manifest}},
          open(os.path.join(home, ".launcher/installed.json"), "w"))
PY
}
