#!/usr/bin/env bash
# A smoke test whose page cannot load ends with the fatal error "runtime smoke test failed" and
# exit code 101, although the engine reports the failed load as finished too; the player also
# sees the text in an error dialog.
# Usage: smoke_failure_test.sh <smoke run without pages> <x11 tool>
set -euo pipefail
program=$1 x11_tool=$2

place=$(mktemp -d)
trap 'rm -rf "$place" 2>/dev/null || true' EXIT
mkdir -p "$place/appdata" "$place/localappdata" "$place/cache" "$place/home"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
export PLACE="$place" X11_TOOL="$x11_tool" PROGRAM="$program" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"

xvfb-run -a bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  expect_fatal_dialog "$PROGRAM" "$PLACE/stderr" "runtime smoke test failed"
'
log="$place/localappdata/com.gravenholt.launcher/runtime-bootstrap.log"
test "$(sed 's/^[0-9]*: //' "$log")" = "Creating smoke WebView"
echo "smoke failure test passed"
