# Steps the window tests share. Sourced by the scripts they run under xvfb-run, where X11_TOOL
# names the test's X11 tool.

# The first visible window whose title is exactly $1, once it is there.
find_window() { timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }

# Fails unless window $1 has the size $2 ("1024x660") at the position $3 ("128,70").
expect_geometry() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$1")
  echo "$geometry"
  grep -q "Geometry: $2" <<<"$geometry"
  grep -q "Position: $3" <<<"$geometry"
}

# Closes window $1, then waits for process $2, which must end with exit code $3.
close_and_expect_exit() {
  "$X11_TOOL" close "$1"
  local status=0
  timeout 15 tail --pid="$2" -f /dev/null
  wait "$2" || status=$?
  echo "exit code: $status"
  test "$status" -eq "$3"
}

# Starts program $1 with its standard error in file $2 and waits for its error dialog, which
# must be the fatal one: its line, written before the dialog opens, starts "fatal error: $3".
# The program must end with exit code 101 once the dialog is closed.
expect_fatal_dialog() {
  "$1" 2>"$2" &
  local pid=$! dialog
  dialog=$(find_window "Gravenholt Updater")
  awk -v line="fatal error: $3" 'index($0, line) == 1 { found = 1 } END { exit !found }' "$2"
  close_and_expect_exit "$dialog" "$pid" 101
}
