#!/usr/bin/env bash
# A start-up that cannot go on (here: launcher-state.json is a folder, so the first save fails)
# ends with exit code 101 and its line on standard error, and the player also sees the text in an
# error dialog; the exit code stays 101 once it is closed, and when the process is asked to end
# (SIGTERM, SIGINT) while the dialog waits.
# Usage: fatal_message_test.sh <program> <x11 tool>
set -euo pipefail
program=$1 x11_tool=$2
message="failed to persist initial launcher state: Is a directory (os error 21)"

place=$(mktemp -d)
trap 'rm -rf "$place" 2>/dev/null || true' EXIT
mkdir -p "$place/game" "$place/appdata/com.gravenholt.launcher/launcher-state.json" "$place/localappdata" \
  "$place/cache" "$place/home"
cp "$program" "$place/game/gravenholt-updater.exe"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
export PLACE="$place" X11_TOOL="$x11_tool" MESSAGE="$message" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"

xvfb-run -a bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  expect_fatal_dialog "$PLACE/game/gravenholt-updater.exe" "$PLACE/stderr-display" "$MESSAGE"
  for request in TERM INT; do
    echo "--- SIG$request while the dialog waits"
    expect_fatal_dialog "$PLACE/game/gravenholt-updater.exe" "$PLACE/stderr-display" "$MESSAGE" "$request"
  done
'
echo "fatal message test passed"
