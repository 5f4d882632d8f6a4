#!/usr/bin/env bash
# A smoke test whose page does not load ends with the fatal error "runtime smoke test failed" and
# exit code 101, at once: nobody watches a smoke test, so it ends by itself, with no dialog
# waiting for a click, also on a display.
# 1. The page cannot load, although the engine reports the failed load as finished too.
# 2. The engine's process of the page ends while the page is still loading (the test ends it
#    while the page's script holds the load); nothing would load the page again.
# Usage: smoke_failure_test.sh <smoke run without pages> <smoke run whose page never loads> <x11 tool>
set -euo pipefail
without_pages=$1 endless_page=$2 x11_tool=$3

place=$(mktemp -d)
trap 'rm -rf "$place" 2>/dev/null || true' EXIT
export X11_TOOL="$x11_tool" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"

# Runs the steps given as text on a virtual display, in a fresh place of their own ($PLACE).
in_fresh_place() {
  export PLACE="$place/$1"
  mkdir -p "$PLACE"/{appdata,localappdata,cache,home}
  APPDATA="$PLACE/appdata" LOCALAPPDATA="$PLACE/localappdata" XDG_CACHE_HOME="$PLACE/cache" HOME="$PLACE/home" \
    xvfb-run -a bash -euo pipefail -c "source \"\$WINDOW_STEPS\"; $2"
}

expect_failure() {
  grep -qx "fatal error: runtime smoke test failed: $2" "$place/$1/stderr"
  test "$(sed 's/^[0-9]*: //' "$place/$1"/localappdata/com.gravenholt.launcher/runtime-bootstrap.log)" = \
    "Creating smoke WebView"
}

PROGRAM=$without_pages in_fresh_place no-pages '
  "$PROGRAM" 2>"$PLACE/stderr" &
  expect_exit $! 101
'
expect_failure no-pages "runtime-smoke.html did not load"

PROGRAM=$endless_page in_fresh_place ended-process '
  "$PROGRAM" 2>"$PLACE/stderr" &
  pid=$!
  engine_process() { ps --ppid "$pid" -o pid=,comm= | awk "\$2 ~ /^WebKitWebProces/ { print \$1 }"; }
  # Ended too early, before it has told the program who it is, the process takes the engine
  # down with it; ended while it runs the script of the page (seconds of processor time), it is
  # the process of the page that ended.
  running_the_page() {
    local engine
    engine=$(engine_process)
    [[ -n $engine ]] && (($(awk "{ print \$14 + \$15 }" "/proc/$engine/stat") >= 3 * $(getconf CLK_TCK)))
  }
  eventually running_the_page
  kill -KILL "$(engine_process)"
  expect_exit "$pid" 101
'
expect_failure ended-process "the web engine's process ended before runtime-smoke.html loaded"
echo "smoke failure test passed"
