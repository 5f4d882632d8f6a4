# Steps the window tests share. Sourced by the scripts they run under xvfb-run, where X11_TOOL
# names the test's X11 tool.
#
# A busy machine may take long to start a web view or to answer a click: every step waits for
# what it expects with a deadline far above any real start, and none asserts how long it took.
patience=240

# Runs "$@" until it succeeds; fails when it has not within the steps' patience.
eventually() {
  local deadline=$((SECONDS + patience))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# The first visible window whose title is exactly $1, once it is there.
find_window() { "$X11_TOOL" find "$1" "$patience"; }

# Fails unless window $1 has the size $2 ("1024x660") at the position $3 ("128,70").
expect_geometry() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$1")
  echo "$geometry"
  grep -q "Geometry: $2" <<<"$geometry"
  grep -q "Position: $3" <<<"$geometry"
}

# Succeeds once window $1 stands at the position $2 ("128,70").
at_position() { xdotool getwindowgeometry "$1" | grep -q "Position: $2"; }

# Waits for process $1, which must end with exit code $2.
expect_exit() {
  local status=0
  timeout "$patience" tail --pid="$1" -f /dev/null || kill -KILL "$1" 2>/dev/null || true
  wait "$1" || status=$?
  echo "exit code: $status"
  test "$status" -eq "$2"
}

# Closes window $1, then waits for process $2, which must end with exit code $3.
close_and_expect_exit() {
  "$X11_TOOL" close "$1"
  expect_exit "$2" "$3"
}

# Starts program $1 with its standard error in file $2 and waits for its error dialog, which
# must be the fatal one: its line, written before the dialog opens, starts "fatal error: $3".
# The dialog is then closed, or, with $4 (TERM, INT), the process is asked to end instead; either
# way it must end with exit code 101.
expect_fatal_dialog() {
  "$1" 2>"$2" &
  local pid=$! dialog
  dialog=$(find_window "Gravenholt Updater")
  awk -v line="fatal error: $3" 'index($0, line) == 1 { found = 1 } END { exit !found }' "$2"
  if [[ -n "${4:-}" ]]; then
    kill -"$4" "$pid"
    expect_exit "$pid" 101
  else
    close_and_expect_exit "$dialog" "$pid" 101
  fi
}
