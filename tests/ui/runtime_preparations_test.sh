#!/usr/bin/env bash
# The real program's forced runtime preparation where process ids do not tell preparations apart:
# the program as process 1 of a process namespace of its own, as in a container, again and
# again; a preparation in another process namespace beside a running one; and a preparation
# killed while the archive is unpacked, whose unpacker must end with it. The unpacker is caught in
# the act by a stand-in that a private mount puts in its place.
# Usage: runtime_preparations_test.sh <program> <x11 tool> <artifacts> <archive> <port> <test CA folder> <python>
# Exits with 77 (skipped) only where no process and mount namespaces can be made.
set -euo pipefail
program=$1 x11_tool=$2 artifacts=$3 archive=$4 port=$5 ca=$6 python=$7

namespaces=(unshare)
[[ $(id -u) -eq 0 ]] || namespaces+=(--user --map-root-user)
if ! "${namespaces[@]}" --pid --fork --mount true 2>/dev/null; then
  echo "skipped: this system makes no process and mount namespaces for this user (unshare failed)"
  exit 77
fi
source "$(dirname "$0")/runtime_place.sh"
# "$@" as process 1 of a new process namespace; killing the returned process kills it.
export AS_PROCESS_ONE="${namespaces[*]} --pid --fork --kill-child"
first_time_setup() { xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c "source \"\$WINDOW_STEPS\"; $1"; }
asides() { ls -A "$store" | grep '^\.incomplete-' || true; }

echo "--- process 1 killed while the archive arrives leaves a work folder that the next one removes"
rm -rf "$store" "$log"
fault '{"stall_after": 100000}'
first_time_setup '
  $AS_PROCESS_ONE "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only & pid=$!
  arriving() { [[ -s "$(echo "$STORE"/.extract-1-*/runtime.cab)" ]]; }
  eventually arriving
  kill -KILL "$pid"
  wait "$pid" || true
'
reset_server
test -n "$(ls -A "$store" | grep '^\.extract-1-')"
rm -f "$log"
first_time_setup '$AS_PROCESS_ONE "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only'
test "$(ls -A "$store")" = "$(basename "$prepared")"

echo "--- a damaged runtime repaired by process 1, twice: each sets the damaged one aside under a name of its own"
for repair in first second; do
  : >"$prepared/icudtl.dat"
  rm -f "$log"
  first_time_setup '$AS_PROCESS_ONE "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only'
  test "$(cat "$prepared/.complete")" = "$digest"
  test -s "$prepared/icudtl.dat"
  # Only this repair's aside folder stays: the preparation that made the one before has ended.
  test "$(ls -A "$store" | grep -vxF "$(basename "$prepared")")" = "$(asides)"
  test "$(asides | wc -l)" -eq 1
  declare "${repair}_aside=$(asides)"
done
test "$second_aside" != "$first_aside"

echo "--- a preparation in another process namespace leaves a running one's work folder alone"
rm -rf "$store" "$log"
reset_server
fault '{"stall_after": 100000}'
first_time_setup '
  "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only & first=$!
  arriving() { [[ -s "$(echo "$STORE"/.extract-"$first"-*/runtime.cab)" ]]; }
  eventually arriving
  $AS_PROCESS_ONE "$PLACE/game/gravenholt-updater.exe" --prepare-runtime-only & second=$!
  both_asked() { [[ "$(curl -sf "$CONTROL/requests" | grep -o "\"path\"" | wc -l)" -ge 2 ]]; }
  eventually both_asked
  arriving
  curl -sf -X POST -d "{}" "$CONTROL/release" >/dev/null
  expect_exit "$first" 0
  expect_exit "$second" 0
'
test "$(ls -A "$store")" = "$(basename "$prepared")"

echo "--- a preparation killed while it unpacks takes its unpacker with it"
rm -rf "$store" "$log"
reset_server
cp /usr/bin/cabextract "$place/cabextract"
mkfifo "$place/unpacker-gate"
cat >"$place/unpacker" <<'STAND_IN'
#!/bin/bash
echo $$ >"$PLACE/unpacker.pid"
read -r _ <"$PLACE/unpacker-gate"
exec "$PLACE/cabextract" "$@"
STAND_IN
chmod +x "$place/unpacker"
export IN_MOUNT_NAMESPACE="${namespaces[*]} --mount"
first_time_setup '
  $IN_MOUNT_NAMESPACE bash -c "mount --bind \"\$PLACE/unpacker\" /usr/bin/cabextract &&
    exec \"\$PLACE/game/gravenholt-updater.exe\" --prepare-runtime-only" & pid=$!
  eventually test -s "$PLACE/unpacker.pid"
  unpacker=$(cat "$PLACE/unpacker.pid")
  test "$(sed "s/.*) //" "/proc/$unpacker/stat" | cut -d" " -f2)" -eq "$pid"
  kill -KILL "$pid"
  wait "$pid" || true
  ended() { [[ ! -e /proc/$1/stat ]] || [[ "$(sed "s/.*) //" "/proc/$1/stat" | cut -d" " -f1)" == Z ]]; }
  if ! eventually ended "$unpacker"; then kill -KILL "$unpacker"; exit 1; fi
'
test "$(run_program --prepare-runtime-only)" -eq 0
test "$(ls -A "$store")" = "$(basename "$prepared")"
echo "runtime preparations test passed"
