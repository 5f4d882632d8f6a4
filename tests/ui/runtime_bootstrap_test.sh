#!/usr/bin/env bash
# Runs the real program's forced runtime preparation against the build's runtime archive, a small
# stand-in served over https on loopback, on a virtual display: the setup window (a screenshot
# goes to <artifacts>), the prepared folder and its marker, the bootstrap log, reuse without a
# request, the smoke test and its ends before its page loaded, a bad archive, no display, a
# preparation asked to end and the work folders that killed ones leave, and two preparations at
# once.
# Usage: runtime_bootstrap_test.sh <program> <x11 tool> <artifacts> <archive> <port> <test CA folder> <python>
set -euo pipefail
program=$1 x11_tool=$2 artifacts=$3 archive=$4 port=$5 ca=$6 python=$7
source "$(dirname "$0")/runtime_place.sh"

echo "--- a first preparation shows the setup window while the archive arrives"
fault '{"stall_after": 100000}'
xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only &
  pid=$!
  window=$(find_window "Gravenholt Updater - first-time setup")
  expect_geometry "$window" 500x190 390,305  # centred on the 1280x800 screen
  for _ in $(seq 60); do "$X11_TOOL" drawn "$window" && break; sleep 0.5; done
  sleep 1  # the first progress text
  "$X11_TOOL" screenshot "$ARTIFACTS/setup-window.png"
  curl -sf -X POST -d "{}" "$CONTROL/release" >/dev/null
  status=0
  wait "$pid" || status=$?
  echo "exit code: $status"
  test "$status" -eq 0
'
test "$(cat "$prepared/.complete")" = "$digest"
test "$(ls -A "$store")" = "$(basename "$prepared")"
expect_messages "Preparing runtime" "Downloading fixed WebView2 109" "Runtime download SHA-256 verified" \
  "$(messages | grep -F "$probe_line")"
messages | grep -qxF "$probe_line$(pkg-config --modversion webkit2gtk-4.1)\")"
requests | grep -q '"user-agent": "Gravenholt-Updater/0.7.0"'

echo "--- a prepared runtime is used again without a request, with or without a display"
reset_server
rm "$log"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$place/game/gravenholt-updater.exe" --prepare-runtime-only || status=$?
test "$status" -eq 0
test "$(requests)" = "[]"
expect_messages "Preparing runtime" "$(messages | grep -F "$probe_line")"

echo "--- the smoke test shows its page and ends with 0"
rm "$log"
test "$(run_program --skip-name-migration --webview-smoke-test)" -eq 0
expect_messages "Preparing runtime" "$(messages | grep -F "$probe_line")" "Creating smoke WebView" \
  "Smoke WebView finished loading"
test ! -e "$place/appdata/com.gravenholt.launcher/launcher-state.json"
test "$(requests)" = "[]"

echo "--- a smoke test ended before its page loaded does not pass: asked to end, or its window closed"
# The program is frozen once its window shell handles requests to terminate, which is before it
# can have served its page, ended while frozen, and let go on. Should the page have loaded all
# the same, that run must have passed like any other, and the next one tries again.
xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  shell_runs() {
    grep -q "Creating smoke WebView" "$LOG" || return 1
    local caught
    caught=$(awk "/^SigCgt:/ { print \$2 }" "/proc/$1/status") || return 1
    (( (16#$caught >> 14) & 1 ))  # SIGTERM is caught
  }
  # $1: TERM, INT or close; $2: the exit code of a run ended so before its page loaded.
  end_before_load() {
    for attempt in 1 2 3 4 5; do
      rm -f "$LOG"
      "$PLACE/game/gravenholt-updater.exe" --skip-name-migration --webview-smoke-test 2>"$PLACE/stderr" &
      local pid=$! window= status=0
      if [[ $1 == close ]]; then window=$(find_window "Gravenholt Updater runtime test"); fi
      eventually shell_runs "$pid"
      kill -STOP "$pid"
      if [[ $1 == close ]]; then "$X11_TOOL" close "$window"; else kill -"$1" "$pid"; fi
      kill -CONT "$pid"
      timeout "$patience" tail --pid="$pid" -f /dev/null || kill -KILL "$pid"
      wait "$pid" || status=$?
      echo "$1: exit code $status"
      if grep -q "Smoke WebView finished loading" "$LOG"; then
        test "$status" -eq 0
        echo "the page had loaded already; again"
        continue
      fi
      test "$status" -eq "$2"
      return 0
    done
    return 1
  }
  end_before_load TERM 143
  end_before_load INT 130
  end_before_load close 101
  grep -qx "fatal error: runtime smoke test failed: the test window was closed before its page loaded" \
    "$PLACE/stderr"
'

echo "--- a preparation asked to end while the archive arrives removes its work folder"
for request in TERM INT; do
  rm -rf "$store" "$log"
  reset_server
  fault '{"stall_after": 100000}'
  export REQUEST="$request"
  xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
    source "$WINDOW_STEPS"
    "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only &
    pid=$!
    arriving() { [[ -s "$(echo "$STORE"/.extract-"$pid"-*/runtime.cab)" ]]; }
    eventually arriving
    kill -"$REQUEST" "$pid"
    expect_exit "$pid" "$(( 128 + $(kill -l "$REQUEST") ))"
  '
  release_stalls
  test -z "$(ls -A "$store")"
  expect_messages "Preparing runtime" "Downloading fixed WebView2 109" "Runtime preparation stopped by SIG$request"
done

echo "--- the next preparation removes the work folders that nobody holds, whatever their ids, and only those"
reset_server
test "$(run_program --prepare-runtime-only)" -eq 0
true & ended=$!
wait "$ended"
mkdir -p "$store/.extract-$ended-1/expanded" "$store/.extract-$$-2" "$store/.extract-$$-4" "$place/outside"
echo part >"$store/.extract-$ended-1/runtime.cab"
echo part >"$store/.extract-$$-4/runtime.cab"
echo kept >"$place/outside/file"
ln -s "$place/outside" "$store/.extract-$ended-1/expanded/link"
ln -s "$place/outside" "$store/.extract-$ended-3"
# A preparation at work holds the lock in its work folder.
flock --close "$store/.extract-$$-2/.lock" sleep 600 & holder=$!
until ! flock --nonblock "$store/.extract-$$-2/.lock" true; do sleep 0.1; done
test "$(run_program --prepare-runtime-only)" -eq 0
kill "$holder"
wait "$holder" || true
test "$(ls -A "$store" | sort)" = "$(printf '%s\n' ".extract-$$-2" "$(basename "$prepared")" | sort)"
test "$(cat "$place/outside/file")" = kept
rm -r "$store/.extract-$$-2"

echo "--- a bad archive ends a forced preparation with 1 and its message, and activates nothing"
rm -rf "$store" "$log"
fault '{"corrupt": true}'
test "$(run_program --prepare-runtime-only)" -eq 1
expect_messages "Preparing runtime" "Downloading fixed WebView2 109" \
  "Runtime checksum verification failed; no downloaded files were activated"
test -z "$(ls -A "$store")"

echo "--- without a display there is no setup window, so no preparation"
rm "$log"
reset_server
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$place/game/gravenholt-updater.exe" --prepare-runtime-only || status=$?
test "$status" -eq 1
expect_messages "Preparing runtime" "Cannot open setup progress window"
test "$(requests)" = "[]"

echo "--- two preparations at once both end with the one prepared runtime"
rm "$log"
fault '{"stall_after": 100000}'
xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
  source "$WINDOW_STEPS"
  "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only & first=$!
  "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only & second=$!
  both_asked() { [[ "$(curl -sf "$CONTROL/requests" | grep -o "\"path\"" | wc -l)" -ge 2 ]]; }
  eventually both_asked
  curl -sf -X POST -d "{}" "$CONTROL/release" >/dev/null
  wait "$first"
  wait "$second"
'
test "$(cat "$prepared/.complete")" = "$digest"
test "$(ls -A "$store")" = "$(basename "$prepared")"
test "$(grep -c "Runtime download SHA-256 verified" "$log")" -eq 2
echo "runtime bootstrap test passed; screenshot in $artifacts/setup-window.png"
