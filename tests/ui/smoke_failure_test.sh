#!/usr/bin/env bash
# A smoke test whose page cannot load ends with the fatal error "runtime smoke test failed" and
# exit code 101, although the engine reports the failed load as finished too. Nobody watches a
# smoke test, so it ends by itself, with no dialog waiting for a click, also on a display.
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
  "$PROGRAM" 2>"$PLACE/stderr" &
  expect_exit $! 101
'
grep -qx "fatal error: runtime smoke test failed: runtime-smoke.html did not load" "$place/stderr"
log="$place/localappdata/com.gravenholt.launcher/runtime-bootstrap.log"
test "$(sed 's/^[0-9]*: //' "$log")" = "Creating smoke WebView"
echo "smoke failure test passed"
