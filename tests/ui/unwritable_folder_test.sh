#!/usr/bin/env bash
# A game folder, or its "system" folder, that the player cannot write ends the start with the
# message that names the cause and the remedy, never with a request for administrator rights,
# which this system does not have: the message goes to standard error without a display, the
# bootstrap log gets its line, nothing is written into the folder, and the exit code stays 0.
# The superuser writes anywhere, so as root the program runs as the unprivileged user "nobody".
# Usage: unwritable_folder_test.sh <program>
# Exits with 77 (skipped) only where no unprivileged user can be taken on.
set -euo pipefail
program=$1
message="Cannot write to the updater/game folder: Permission denied (os error 13). Check the folder permissions or \
move the whole game folder to a writable location. No updates were started."

as_player=()
if [[ $(id -u) -eq 0 ]]; then
  as_player=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  if ! "${as_player[@]}" true 2>/dev/null; then
    echo "skipped: running as root, and setpriv cannot take on the user nobody here"
    exit 77
  fi
fi

place=$(mktemp -d)
trap 'chmod -R u+w "$place" 2>/dev/null; rm -rf "$place" 2>/dev/null || true' EXIT
chmod 755 "$place"
mkdir -p "$place/appdata" "$place/localappdata" "$place/cache" "$place/home"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
log="$place/localappdata/com.gravenholt.launcher/runtime-bootstrap.log"

# $1: the folder the player must not be able to write, inside the game folder $2.
check_unwritable() {
  local game=$2 status=0
  mkdir -p "$game/system"
  cp "$program" "$game/gravenholt-updater.exe"
  [[ ${#as_player[@]} -eq 0 ]] || chown -R nobody:nogroup "$game" "$place/appdata" "$place/localappdata" \
    "$place/cache" "$place/home"
  chmod 555 "$1"
  rm -f "$log"
  env -u DISPLAY -u WAYLAND_DISPLAY "${as_player[@]}" "$game/gravenholt-updater.exe" 2>"$place/stderr" || status=$?
  cat "$place/stderr"
  test "$status" -eq 0
  grep -qxF "Gravenholt Updater: $message" "$place/stderr"
  test "$(sed 's/^[0-9]*: //' "$log")" = "Startup folder permission check: $message"
  test -z "$(find "$1" -name '.gravenholt-write-check-*')"
  test ! -e "$place/appdata/com.gravenholt.launcher/launcher-state.json"
}

echo "--- the game folder itself"
check_unwritable "$place/game" "$place/game"
echo "--- its system folder"
check_unwritable "$place/other/system" "$place/other"
echo "unwritable folder test passed"
