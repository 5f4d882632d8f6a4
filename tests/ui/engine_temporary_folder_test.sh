#!/usr/bin/env bash
# The web engine's temporary folder, webview/tmp in the program's local folder, is the program's
# own: every start makes it and clears away what ended copies left in it. A link that the player
# put in its place, in place of the engine's folder "webview", or inside it, never lets a start
# change what the link leads to: the player's folder keeps its files, its subfolder and its mode.
# Each start is a whole one of the real program on a virtual display, ended by closing its window.
# Usage: engine_temporary_folder_test.sh <program> <x11 tool>
set -euo pipefail
program=$1 x11_tool=$2

place=$(mktemp -d)
trap 'rm -rf "$place" 2>/dev/null || true' EXIT
mkdir -p "$place/game" "$place/appdata" "$place/localappdata" "$place/cache" "$place/home"
cp "$program" "$place/game/gravenholt-updater.exe"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
export PLACE="$place" X11_TOOL="$x11_tool" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"
webview="$place/localappdata/com.gravenholt.launcher/webview"

start_once() {
  xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
    source "$WINDOW_STEPS"
    "$PLACE/game/gravenholt-updater.exe" &
    pid=$!
    window=$(find_window "Gravenholt Updater")
    close_and_expect_exit "$window" "$pid" 0
  '
}

# A folder of the player's at $1: files, a subfolder with a file, mode 0755.
make_players_folder() {
  mkdir -p "$1/saves"
  printf 'my notes' >"$1/notes.txt"
  printf 'level 40' >"$1/saves/hero.sav"
  chmod 755 "$1" "$1/saves"
}

# Every entry under $1 with its kind and mode, and every file's content.
contents_of() {
  (cd "$1" && find . -printf '%p %y %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

# Fails unless the folder at $1 still holds what $2 recorded.
expect_untouched() {
  if ! diff <(printf '%s\n' "$2") <(contents_of "$1"); then
    echo "the player's folder $1 changed"
    exit 1
  fi
}

echo "--- a link in place of the temporary folder"
make_players_folder "$place/players"
before=$(contents_of "$place/players")
mkdir -p "$webview"
ln -s "$place/players" "$webview/tmp"
start_once
expect_untouched "$place/players" "$before"
test ! -L "$webview/tmp"
test -d "$webview/tmp"

echo "--- links among what the temporary folder holds"
ln -s "$place/players" "$webview/tmp/4194304"
ln -s "$place/players/notes.txt" "$webview/tmp/Blob-link"
start_once
expect_untouched "$place/players" "$before"
test ! -L "$webview/tmp/4194304"
test ! -L "$webview/tmp/Blob-link"

echo "--- a link in place of the engine's folder, to a folder that holds one named tmp"
make_players_folder "$place/engine-data/tmp"
before=$(contents_of "$place/engine-data/tmp")
rm -rf "$webview"
ln -s "$place/engine-data" "$webview"
start_once
expect_untouched "$place/engine-data/tmp" "$before"
test -L "$webview"
echo "engine temporary folder test passed"
