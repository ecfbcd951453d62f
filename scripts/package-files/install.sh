#!/bin/sh
# Installs the Talmora Launcher for the current user: copies this folder to
# $XDG_DATA_HOME/talmora-launcher (default ~/.local/share/talmora-launcher), which must stay
# writable by the user because the launcher keeps its own updates there (.launcher, kept across
# reinstalls), and adds it to the desktop's application menu.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-${HOME:?HOME is not set}/.local/share}
target="$data/talmora-launcher"
mkdir -p "$target" "$data/applications"
for entry in "$here"/*; do
  name=$(basename "$entry")
  case "$name" in install.sh | *.desktop.in) continue ;; esac
  rm -rf "${target:?}/$name"
  cp -R "$entry" "$target/$name"
done
sed "s|@HOME@|$target|g" "$here/talmora-launcher.desktop.in" \
  > "$data/applications/talmora-launcher.desktop"
echo "installed in $target; start it from the application menu or with $target/bootstrap"
