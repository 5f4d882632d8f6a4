#!/usr/bin/env bash
# Starts the real program on a virtual display in a game folder of its own and checks that the
# main window appears centred with its size, that a press on the page's title area moves it, that
# the first save wrote launcher-state.json, that the installed web view was taken, and that
# closing the window ends the program with exit code 0. Leaves a screenshot in <artifacts>.
# Usage: main_window_test.sh <program> <x11 tool> <artifacts folder>
set -euo pipefail
program=$1 x11_tool=$2 artifacts=$3

place=$(mktemp -d)
trap 'rm -rf "$place" 2>/dev/null || true' EXIT
mkdir -p "$place/game" "$place/appdata" "$place/localappdata" "$place/cache" "$place/home" "$artifacts"
cp "$program" "$place/game/gravenholt-updater.exe"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
export PLACE="$place" X11_TOOL="$x11_tool" ARTIFACTS="$artifacts" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"

xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  "$PLACE/game/gravenholt-updater.exe" &
  pid=$!
  window=$(find_window "Gravenholt Updater")
  expect_geometry "$window" 1024x660 128,70  # centred on the 1280x800 screen
  # The page draws once its files and the first state are in.
  eventually "$X11_TOOL" drawn "$window"
  sleep 1  # lets the first state settle for the picture; nothing is asserted on it
  "$X11_TOOL" screenshot "$ARTIFACTS/main-window.png"
  # The title area near the top right is a drag area of the page; the window follows the pointer
  # once the page has asked for the drag, which a busy machine may answer after the pointer moved
  # on: the pointer keeps moving near its goal until the window stands where it leads.
  xdotool mousemove 908 90 mousedown 1
  xdotool mousemove 960 120
  follow() { xdotool mousemove 1007 165 mousemove 1008 165 && at_position "$window" 228,145; }
  eventually follow
  xdotool mouseup 1
  close_and_expect_exit "$window" "$pid" 0
'

expected=$(printf '{\n  "selectedRealm": "seasonal",\n  "downloadSource": "auto",\n  "modificationSelections": {\n    "%s": {}\n  }\n}' "$place/game")
state="$place/appdata/com.gravenholt.launcher/launcher-state.json"
if ! cmp -s <(printf '%s' "$expected") "$state"; then
  echo "launcher-state.json differs from the first save:"
  diff <(printf '%s' "$expected") "$state" || true
  exit 1
fi
# A normal start takes the installed web view and prepares nothing.
bootstrap_log="$place/localappdata/com.gravenholt.launcher/runtime-bootstrap.log"
test "$(sed 's/^[0-9]*: //' "$bootstrap_log")" = "$(printf 'Preparing runtime\nUsing installed WebView2 runtime')"
test ! -e "$place/localappdata/com.gravenholt.launcher/embedded-webview2"
echo "main window test passed; screenshot in $artifacts/main-window.png"
