#!/usr/bin/env bash
# A game folder whose "system" entry is a link fails the folder check, which writes nothing
# through it: the message goes to standard error without a display and into an error dialog with
# one, the bootstrap log gets its line, no window of the launcher opens, and the exit code stays 0.
# Usage: startup_message_test.sh <program> <x11 tool>
set -euo pipefail
program=$1 x11_tool=$2
message="Game path contains a symlink or junction: system"

place=$(mktemp -d)
trap 'rm -rf "$place" 2>/dev/null || true' EXIT
mkdir -p "$place/game" "$place/appdata" "$place/localappdata" "$place/cache" "$place/home" "$place/elsewhere"
cp "$program" "$place/game/gravenholt-updater.exe"
ln -s ../elsewhere "$place/game/system"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
export PLACE="$place" X11_TOOL="$x11_tool" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$place/game/gravenholt-updater.exe" 2>"$place/stderr" || status=$?
test "$status" -eq 0
grep -qF "$message" "$place/stderr"

xvfb-run -a bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  "$PLACE/game/gravenholt-updater.exe" &
  pid=$!
  dialog=$(find_window "Gravenholt Updater")
  close_and_expect_exit "$dialog" "$pid" 0
'

test "$(grep -c "Startup folder permission check: $message" "$place/localappdata/com.gravenholt.launcher/runtime-bootstrap.log")" -eq 2
test ! -e "$place/appdata/com.gravenholt.launcher/launcher-state.json"
test -z "$(ls -A "$place/elsewhere")"
echo "start-up message test passed"
