#!/bin/sh
# Installs the Talmora Launcher for the current user: copies this folder to
# $XDG_DATA_HOME/talmora-launcher (default ~/.local/share/talmora-launcher), private to the user,
# and adds it to the desktop's application menu. Run from that folder itself (the package
# unpacked straight there), it installs in place.
#
# A reinstall keeps what the launcher downloaded for itself in .launcher: its staged updates and
# the record of the last launcher build that came up (unless the supervisor finds it damaged: it
# is then put aside as confirmed.json.damaged). It clears the records of failed starts, so that
# every build, the one shipped here first, gets a fresh chance.
#
#   install.sh                        install, or reinstall over an installed launcher
#   install.sh --uninstall [--purge]  remove the menu entry and the installed launcher; the game
#                                     data stays unless --purge is given
set -eu
# Nobody else may change what bootstrap starts.
umask 077

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

# The game folder that the packaged launcher.json names, set when the package is made; empty for
# the per-user default.
configured_game_dir=''

action=install purge=no
for arg in "$@"; do
  case "$arg" in
    --uninstall) action=uninstall ;;
    --purge) purge=yes ;;
    *) fail "unknown option $arg; use no option to install, or --uninstall [--purge]" ;;
  esac
done
[ "$purge" = no ] || [ "$action" = uninstall ] || fail "--purge goes with --uninstall"

here=$(cd "$(dirname "$0")" && pwd -P)
# A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
data=${XDG_DATA_HOME:-}
case "$data" in
  /*) ;;
  *)
    case "${HOME:-}" in
      /*) data=$HOME/.local/share ;;
      *) fail "HOME must be an absolute path" ;;
    esac
    ;;
esac
target="$data/talmora-launcher"
# No menu entry can hold a line break or another control character.
case "$target" in
  *[[:cntrl:]]*) fail "the data folder's path contains a line break or another control character: $data" ;;
esac

# What the launcher makes in its game folder. A purge removes the game data only when the folder
# holds nothing else: the names are plain ("downloads", "builds"), and a game folder may be a
# folder of the user's own, even their home, whose "downloads" is theirs.
game_entries=" settings.json installed.json environments builds releases downloads metadata"
game_entries="$game_entries launcher.lock launcher.log launcher.log.1 game.log game.log.1 "

purge_game_data() {
  game=$1
  if [ -L "$game" ]; then
    echo "kept the game data in $game: it is a link, and what it points to is not ours to remove"
    return
  fi
  if [ ! -d "$game" ]; then
    echo "no game data in $game"
    return
  fi
  others=""
  for path in "$game"/* "$game"/.[!.]* "$game"/..?*; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    name=${path##*/}
    case "$game_entries" in *" $name "*) continue ;; esac
    case "$name" in .write-*) continue ;; esac
    others="$others \"$name\""
  done
  if [ -n "$others" ]; then
    echo "kept the game data in $game: the folder also holds what the launcher did not make:$others"
    return
  fi
  # Game files may be read-only; the launcher made them, so they are the user's to remove.
  chmod -R u+w "$game"
  rm -rf "$game"
  echo "removed the game data in $game"
  [ -n "$configured_game_dir" ] || rmdir "$data/Talmora" 2>/dev/null || true
}

if [ "$action" = uninstall ]; then
  game=${configured_game_dir:-$data/Talmora/Game}
  if [ -L "$target" ] || { [ -e "$target" ] && [ ! -d "$target" ]; }; then
    fail "$target is not a folder the launcher was installed in; nothing removed"
  fi
  if [ -d "$target" ] && { [ ! -f "$target/bootstrap" ] || [ ! -f "$target/launcher.json" ]; }; then
    fail "$target does not hold an installed Talmora Launcher; nothing removed"
  fi
  entry="$data/applications/talmora-launcher.desktop"
  if [ -e "$entry" ] || [ -L "$entry" ]; then
    rm -f "$entry"
    echo "removed the menu entry $entry"
  fi
  if [ -d "$target" ]; then
    chmod -R u+w "$target"
    rm -rf "$target"
    echo "removed the launcher and its own updates from $target"
  else
    echo "no launcher installed in $target"
  fi
  # The window's drawn frames: the launcher's own, made again whenever they are missing.
  cache=${XDG_CACHE_HOME:-}
  case "$cache" in
    /*) ;;
    *) case "${HOME:-}" in /*) cache=$HOME/.cache ;; *) cache= ;; esac ;;
  esac
  if [ -n "$cache" ] && [ -d "$cache/Talmora/Launcher" ] && [ ! -L "$cache/Talmora/Launcher" ] && [ ! -L "$cache/Talmora" ]; then
    rm -rf "$cache/Talmora/Launcher"
    rmdir "$cache/Talmora" 2>/dev/null || true
    echo "removed the launcher's cached pictures from $cache/Talmora/Launcher"
  fi
  if [ "$purge" = yes ]; then
    purge_game_data "$game"
  elif [ -d "$game" ]; then
    echo "kept the game data in $game (install.sh --uninstall --purge removes it)"
  fi
  exit 0
fi

mkdir -p "$target" "$data/applications"
installed=$(cd "$target" && pwd -P)
# Copying never removes the package it copies from.
case "$here/" in
  "$installed/") ;;
  "$installed"/*) fail "the package lies inside $target; unpack it elsewhere, or straight into $data" ;;
esac
case "$installed/" in
  "$here"/*) [ "$here" = "$installed" ] || fail "$target lies inside the package; unpack the package elsewhere" ;;
esac
if [ "$here" = "$installed" ]; then
  echo "installing in place in $target"
else
  # install.sh and the menu entry's template come along, so that the installed launcher can be
  # reinstalled or uninstalled from its own folder.
  for entry in "$here"/*; do
    name=$(basename "$entry")
    rm -rf "${target:?}/$name"
    cp -R "$entry" "$target/$name"
  done
fi
# Modes set here, whatever umask unpacked the package: the user's alone.
chmod 0700 "$target"
for entry in "$target"/*; do
  # A link the user put here leads out of the home: what it points to is not ours to change.
  [ -L "$entry" ] || chmod -R go-rwx "$entry"
done

# A fresh chance for every launcher build, the shipped one above all: the failure and attempt
# records go; the staged builds and the last confirmed build stay.
# The resolved path: bootstrap names its records by it, and the checkpoint test below compares.
state="$installed/.launcher"
if [ -L "$state" ]; then
  rm -f "$state"
elif [ -e "$state" ] && [ ! -d "$state" ]; then
  # Not a folder, so nothing the launcher keeps: put aside, and the supervisor starts afresh.
  rm -rf "$state.damaged"
  mv -f "$state" "$state.damaged"
  echo "put $state aside as $state.damaged: it was not a folder"
elif [ -d "$state" ]; then
  chmod 0700 "$state"
  [ ! -L "$state/releases" ] || rm -f "$state/releases"
  # Whatever lies there, a folder included: a damaged record must not outlive the reinstall.
  rm -rf "$state/failed.json" "$state/attempt.json" "$state/suspect.json"
  # The supervisor judges its own checkpoint: a run that only asks the launcher for its version
  # reads every record first, starts no window and writes no record.
  checkpoint="$state/confirmed.json"
  if [ -e "$checkpoint" ] || [ -L "$checkpoint" ]; then
    problem=$(DISPLAY= WAYLAND_DISPLAY= "$target/bootstrap" -version 2>&1 >/dev/null) || true
    case "$problem" in
      "damaged launcher record $checkpoint "*)
        mv -f "$checkpoint" "$checkpoint.damaged"
        echo "put the damaged record of the last confirmed launcher build aside as $checkpoint.damaged"
        ;;
    esac
  fi
  echo "kept the launcher's own updates in $state (staged builds and the last confirmed build);" \
    "cleared the records of failed launcher starts"
fi

# The menu entry, quoted as the Desktop Entry rules require: Exec's argument in double quotes
# with " ` $ \ escaped and % doubled, then every value's backslashes escaped once more.
exec_arg=$(printf '%s' "$target/bootstrap" |
  sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
work_dir=$(printf '%s' "$target" | sed -e 's/\\/\\\\/g')
entry="$data/applications/talmora-launcher.desktop"
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s"\n' "$exec_arg" ;;
    Path=*) printf 'Path=%s\n' "$work_dir" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$here/talmora-launcher.desktop.in" >"$entry.new"
chmod 0644 "$entry.new"
mv -f "$entry.new" "$entry"
echo "installed in $target; start it from the application menu or with $target/bootstrap"
