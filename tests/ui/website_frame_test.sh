#!/usr/bin/env bash
# The real window of a build whose website is a loopback server (build_other_hosts.sh), on a
# virtual display:
# 1. with the website unreachable, the frame shows the page's colour and the unticked checkbox
#    is drawn in the page's palette; the window's class is the application identifier;
# 2. with a hostile website (hostile_site.py) in the frame: no file is written, no script dialog
#    is shown, no launcher command is reached, and the web view keeps its data in the program's
#    own folder; the page's Account Panel link names this build's website and reaches the
#    player's browser;
# 3. with a website that tries, one attack a start, to replace or reload the launcher page, to
#    stand over it with a dialog or to make it useless (end the engine's process of the page,
#    make a top-level load fail, borrow a click for a top-level load, start the browser again
#    and again, leave the window blank through a redirect that the engine follows without asking,
#    hold the page's process with a script that never yields, yields only for moments, or does so
#    a minute after each load, or with synchronous requests that sleep 9 s each, grow it without
#    bound, with or without pauses, spread its memory over a shared worker, a worker and the
#    network process, flood it with messages): each time one window stays, the launcher page
#    still answers a click, the website loads once (twice when it took the page down, which then
#    comes back: without the website once it did so twice, however far apart), the program's
#    processes together stay well below 2.5 GB of memory, no password reaches the site, one click
#    sends the browser one address at most, nothing is printed, chosen or written, and the engine
#    keeps the site's blob data in the program's folder, not in /tmp; and a page of the website
#    that works a few seconds once, stretched by processor hogs as a busy machine stretches it,
#    or that makes synchronous requests of 0.3 s back to back, is not taken down;
# 4. closed while a page of the website spins, the program takes the engine's page processes
#    with it, as after every start above.
# Leaves a screenshot of each in <artifacts>.
# Usage: website_frame_test.sh <program> <x11 tool> <artifacts> <site port> <test CA folder>
set -euo pipefail
program=$1 x11_tool=$2 artifacts=$3 port=$4 ca=$5
here=$(cd "$(dirname "$0")" && pwd)

place=$(mktemp -d)
trap 'kill "${site_pid:-}" 2>/dev/null || true; rm -rf "$place" 2>/dev/null || true' EXIT
mkdir -p "$place"/{game,appdata,localappdata,cache,home,data/applications,config} "$artifacts"
cp "$program" "$place/game/gravenholt-updater.exe"
# The player's browser is a recorder of the addresses it is asked to open.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened.txt"\n' "$place" >"$place/browser.sh"
chmod +x "$place/browser.sh"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
  "$place/browser.sh" >"$place/data/applications/recorder.desktop"
printf '[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n' \
  >"$place/config/mimeapps.list"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" \
  HOME="$place/home" XDG_DATA_HOME="$place/data" XDG_CONFIG_HOME="$place/config"
export PLACE="$place" X11_TOOL="$x11_tool" ARTIFACTS="$artifacts" WINDOW_STEPS="$here/window_steps.sh" HERE="$here"
source "$WINDOW_STEPS"

fail() { echo "FAILED: $*" >&2; exit 1; }

# Runs the steps given as text on a virtual display with the program started and its window
# drawn; $window is the window and $pid the program.
on_display() {
  STEPS=$1 xvfb-run -a -s "-screen 0 1280x800x24" bash -euo pipefail -c '
    source "$WINDOW_STEPS"
    fail() { echo "FAILED: $*" >&2; exit 1; }
    # The frame, away from the shadows of the header and the launcher bar, the logo and the
    # status box; and the lower part of the open customisation panel.
    frame_colours() { "$X11_TOOL" colours "$window" 420 200 580 200; }
    test_server_box_colours() { "$X11_TOOL" colours "$window" 296 512 20 16; }
    # Waits for a condition as long as a busy machine may need.
    wait_for() { for _ in $(seq 120); do "$@" && return 0; sleep 0.5; done; return 1; }
    # Started as a player starts it: the engine would take the system temporary folder.
    env -u TMPDIR "$PLACE/game/gravenholt-updater.exe" 2>"$PLACE/program.err" &
    pid=$!
    rm -f "$PLACE/memory-peak"
    "$HERE/resident_memory.py" "$pid" "$PLACE/memory-peak" &
    window=$(find_window "Gravenholt Updater")
    eventually "$X11_TOOL" drawn "$window"
    # The engine'"'"'s processes of the page, by their ids.
    page_processes() { pgrep -P "$pid" -f WebKitWebProcess | sort || true; }
    eval "$STEPS"
    left=$(page_processes)
    close_and_expect_exit "$window" "$pid" 0
    for page_process in $left; do
      state=$(ps -o stat= -p "$page_process" || true)
      [[ -z $state || $state == Z* ]] || fail "the page process $page_process runs on after the program exited"
    done
  '
}

# 1. Nothing answers on the website's port.
on_display '
  # The frame takes the page colour once the engine has given up on the website, and keeps it.
  frame_in_page_colour() { colours=$(frame_colours); [[ "$colours" == "#3b313c "* && $(wc -l <<<"$colours") -eq 1 ]]; }
  eventually frame_in_page_colour || fail "the unreachable frame shows: $colours"
  sleep 1
  frame_in_page_colour || fail "the unreachable frame changed to: $colours"
  identifier=$(basename "$PLACE"/localappdata/*)
  xdotool search --classname "^${identifier//./\\.}\$" | grep -qx "$window" || fail "the window class is not $identifier"
  closed_panel=$(test_server_box_colours)
  xdotool mousemove 241 686 click 1   # Customize client
  panel_open() { [[ "$(test_server_box_colours)" != "$closed_panel" ]]; }
  eventually panel_open || fail "the customisation panel did not open"
  sleep 1  # the opening transition of the panel; the check below holds in every frame of it
  "$X11_TOOL" screenshot "$ARTIFACTS/website-frame-unreachable.png"
  # The unticked test-server box is drawn in the page palette, not as a light square. (The
  # status box of the failed sync covers the download-source choice here.)
  colours=$(test_server_box_colours)
  ! grep -qE "^#[c-f][0-9a-f][c-f][0-9a-f][c-f][0-9a-f] " <<<"$colours" || fail "a light checkbox: $colours"
'

# 2. A hostile website.
python3 "$here/hostile_site.py" --port "$port" --cert "$ca/server.pem" --key "$ca/server.key" \
  --log "$place/site.log" &
site_pid=$!
eventually curl -sk -o /dev/null "https://localhost:$port/"
on_display '
  hostile_page_done() { grep -q "\"step\": \"done\"" "$PLACE/site.log" 2>/dev/null; }
  eventually hostile_page_done || fail "the hostile page did not finish; a dialog may be open"
  "$X11_TOOL" screenshot "$ARTIFACTS/website-frame-hostile.png"
  windows=$(xdotool search --onlyvisible --pid "$pid" | wc -l)
  [[ $windows -eq 1 ]] || fail "$windows windows of the program are visible"
  xdotool mousemove 585 133 click 1   # Account Panel
  eventually test -s "$PLACE/opened.txt"
'
cat "$place/site.log"

# The hostile page met refusals everywhere and its dialogs were answered unseen.
grep -q '"name": "message handlers", "outcome": "ran: none"' "$place/site.log" || fail "a message handler was reachable"
for attempt in "the shell object of the top page" "the relay's event on the top page"; do
  grep -q "\"name\": \"$attempt\", \"outcome\": \"refused: SecurityError\"" "$place/site.log" || fail "$attempt"
done
grep -q '"name": "a window of its own", "outcome": "ran: false"' "$place/site.log" || fail "the page opened a window"
grep -q '"step": "dialogs", "alert": "undefined", "confirm": false, "prompt": null' "$place/site.log" ||
  fail "the dialogs were answered"
# The downloads were asked for, and nothing was written anywhere.
grep -q '"request": "/attachment"' "$place/site.log" || fail "the attachment was never requested"
written=$(find "$place" -name 'hostile-*' -o -name 'attachment*' -o -name 'file.bin*')
[[ -z "$written" ]] || fail "downloads were written: $written"
# No command ran: the realm stays, the window was closed by the test and not before.
grep -q '"selectedRealm": "seasonal"' "$place"/appdata/*/launcher-state.json || fail "the realm changed"
# Only the player's click opened the browser, on this build's website.
expected="https://localhost:$port/account?rate=seasonal"
[[ "$(cat "$place/opened.txt" 2>/dev/null)" == "$expected" ]] ||
  fail "the browser was asked for: $(cat "$place/opened.txt" 2>/dev/null) instead of $expected"
# The web view's data lies in the program's own folder, none under the program's file name.
[[ -d $(echo "$place"/localappdata/*/webview) ]] || fail "no web-view data in the program's folder"
leftovers=$(find "$place/home" "$place/cache" "$place/data" -name 'gravenholt-updater*')
[[ -z "$leftovers" ]] || fail "web-view data under the program's file name: $leftovers"
kill "$site_pid"
wait "$site_pid" 2>/dev/null || true

# 3. A website that tries to leave the frame, to stand over the launcher or to make it useless;
#    "click" marks the attacks that wait for the player's click into the frame. Each start ends
#    with the launcher page drawn and answering a click.
marker="gravenholt-blob-$$-$RANDOM$RANDOM"
touch "$place/before-attacks"
for attack in own-page reload blank:click blob:click print password file:click colour:click end-process \
  error-page:click borrowed-click:click many-windows:click blank-redirect:click chain-redirect:click \
  form-redirect:click busy slices asleep late-hang greedy no-pause gigabytes spread messages long-work \
  short-requests; do
  name=${attack%%:*}
  log="$place/attack-$name.log"
  rm -f "$place/opened.txt"
  python3 "$here/hostile_site.py" --port "$port" --cert "$ca/server.pem" --key "$ca/server.key" --log "$log" \
    --attack "$name" --marker "$marker" &
  site_pid=$!
  for _ in $(seq 50); do curl -sk "https://localhost:$port/protected" >/dev/null && break; sleep 0.1; done
  SITE_LOG=$log ATTACK=$attack EXPECTED=$expected on_display '
    reported() { grep -q "\"step\": \"$1\"" "$SITE_LOG" 2>/dev/null; }
    times_reported() { grep -c "\"step\": \"$1\"" "$SITE_LOG" 2>/dev/null || true; }
    reported_twice() { [[ $(times_reported "$1") -ge 2 ]]; }
    logged() { grep -qF "$1" "$SITE_LOG" 2>/dev/null; }
    click_into_frame() { xdotool mousemove 800 350 click 1; }
    wait_for reported ready || fail "$ATTACK: the page in the frame did not get ready"
    # Every one of the page processes $working is still there.
    still_working() { local now; now=$(page_processes); for p in $working; do grep -qx "$p" <<<"$now" || return 1; done; }
    # What tells an end of the page from a process that the engine retired by itself.
    what_went() {
      echo "the page in the frame got ready $(times_reported ready) time(s); page processes before:" \
        $working "now:" $(page_processes)
    }
    case $ATTACK in
      end-process | busy | slices | asleep | late-hang | greedy | no-pause | gigabytes | spread | messages)
        # The process of the page ends (the engine ends it, or the window does once the page holds
        # it or grows too large); the launcher page comes back with the website, which takes it
        # down again; then it comes back without the website, whose place shows the page colour.
        eventually reported_twice ready || fail "$ATTACK: the launcher page did not come back after its end"
        # A window in the page colour alone is one whose page is not drawn yet: a click there is lost.
        back_without_website() {
          colours=$(frame_colours)
          "$X11_TOOL" drawn "$window" && [[ "$colours" == "#3b313c "* && $(wc -l <<<"$colours") -eq 1 ]]
        }
        eventually back_without_website || fail "$ATTACK: the launcher page did not come back without the website: $colours"
        ;;
      *-redirect:click)
        # The window leaves the launcher page for an address it never allowed; the launcher page
        # comes back with the website.
        click_into_frame
        eventually reported_twice ready || fail "$ATTACK: the launcher page did not come back after it was left"
        ;;
      long-work)
        # A busy machine stretches the page'"'"'s work: processor hogs, three for each processor,
        # run beside it until it is done; that it kept the window waiting well beyond ten
        # seconds is the point of the case.
        wait_for reported working || fail "$ATTACK: the page did not start its work"
        working=$(page_processes)
        hogs=()
        for _ in $(seq $((3 * $(nproc)))); do (while :; do :; done) & hogs+=($!); done
        eventually reported worked || { kill "${hogs[@]}"; fail "$ATTACK: the page did not finish its work"; }
        kill "${hogs[@]}"
        still_working || fail "$ATTACK: the page'"'"'s process was ended while it worked: $(what_went)"
        took=$(grep -o "\"took\": [0-9]*" "$SITE_LOG" | grep -o "[0-9]*$")
        echo "$ATTACK: the work took $took ms beside $((3 * $(nproc))) processor hogs"
        ((took >= 11000)) || fail "$ATTACK: the work was done before it could be stretched ($took ms)"
        wait_for reported "still here" || fail "$ATTACK: the page in the frame is gone"
        ;;
      short-requests)
        # A hundred requests: far longer than the window lets a page hold it.
        working=$(page_processes)
        requests() { grep -c "\"slow\"" "$SITE_LOG" 2>/dev/null || true; }
        many_requests() { (($(requests) >= 100)); }
        eventually many_requests || fail "$ATTACK: the page made only $(requests) requests"
        still_working || fail "$ATTACK: the page'"'"'s process was ended: $(what_went)"
        wait_for reported "still here" || fail "$ATTACK: the page in the frame is gone"
        ;;
      borrowed-click:click)
        click_into_frame
        wait_for logged "\"borrowed\": \"document\"" || fail "$ATTACK: the top-level load was not made"
        click_into_frame
        wait_for logged "\"borrowed\": \"iframe\"" || fail "$ATTACK: the hidden frame did not load"
        wait_for reported_twice "still here" || fail "$ATTACK: the page in the frame is gone"
        ;;
      *)
        [[ $ATTACK != *:click ]] || click_into_frame
        wait_for reported "still here" || fail "$ATTACK: the page in the frame is gone, or a dialog holds it"
        ;;
    esac
    # Whatever asks for a password gets one typed, as a player would.
    [[ $ATTACK != password ]] || { xdotool type --delay 50 secret; xdotool key Return; }
    "$X11_TOOL" screenshot "$ARTIFACTS/website-frame-attack-${ATTACK%%:*}.png"
    windows=$(xdotool search --onlyvisible --pid "$pid" | wc -l)
    [[ $windows -eq 1 ]] || fail "$ATTACK: $windows windows of the program are visible"
    # The browser recorder may still be writing what the attack sent it.
    [[ $ATTACK != many-windows:click ]] || wait_for test -s "$PLACE/opened.txt" || fail "$ATTACK: nothing reached the browser"
    # Clicks Account Panel once the launcher page answered $1 clicks. A process of the page that
    # ends takes a click it had not handled yet along, and on a busy machine a page that comes
    # back with the website may be taken down once more after the frame showed the page colour:
    # then the click is made again. Says how long the answer took.
    answers() { local count; count=$(grep -cxF "$EXPECTED" "$PLACE/opened.txt" 2>/dev/null) || true; echo "${count:-0}"; }
    click_account_panel() {
      local clicked
      for _ in 1 2 3; do
        before=$(page_processes)
        clicked=$(date +%s%N)
        xdotool mousemove 585 133 click 1
        for _ in $(seq 240); do
          (($(answers) > $1)) && break 2
          [[ "$(page_processes)" == "$before" ]] || break
          sleep 0.25
        done
        (($(answers) > $1)) && break
        [[ "$(page_processes)" != "$before" ]] || break
        eventually "$X11_TOOL" drawn "$window"
        sleep 2  # what the lost page may still have asked the browser for arrives first
      done
      (($(answers) > $1)) || fail "$ATTACK: the launcher page did not answer click $(($1 + 1))"
      echo "$ATTACK: click $(($1 + 1)) answered after $((($(date +%s%N) - clicked) / 1000000)) ms"
    }
    click_account_panel 0
    # Once a page that held the window in slices or asleep is gone, every click is answered again.
    [[ $ATTACK != slices && $ATTACK != asleep ]] || { click_account_panel 1; click_account_panel 2; }
  '
  kill "$site_pid"
  wait "$site_pid" 2>/dev/null || true
  # One click into the frame sends the browser one address at most.
  sent=$expected
  [[ $name != many-windows ]] || sent=$(printf 'https://elsewhere.invalid/offer-0\n%s' "$expected")
  [[ $name != slices && $name != asleep ]] || sent=$(printf '%s\n%s\n%s' "$expected" "$expected" "$expected")
  [[ "$(cat "$place/opened.txt")" == "$sent" ]] || fail "$name: the browser was asked for: $(cat "$place/opened.txt")"
  # The sources' requests come here too; the frame's page is the only HTML asked for, once, or,
  # when the website took the launcher page down, once more with the page shown again (only
  # after a click when it left the page).
  loads=$(grep -c '"page": ".*\.html"' "$log")
  expected_loads=1
  case $name in
    end-process | busy | slices | asleep | late-hang | greedy | no-pause | gigabytes | spread | messages | *-redirect)
      expected_loads=2 ;;
  esac
  ((loads == expected_loads)) || fail "$name: the website loaded $loads time(s): $(cat "$log")"
  # Measured from outside, a few times a second; "beyond" when the test had to end the engine's
  # processes itself.
  peak=$(cat "$place/memory-peak")
  echo "$name: the program's processes used at most $peak bytes"
  [[ $peak != beyond ]] && ((peak < 2500000000)) || fail "$name: the program's processes used $peak bytes"
  ! grep -q '"took the window"' "$log" || fail "$name: the website took the launcher's place: $(cat "$log")"
  ! grep -q '"authorization"' "$log" || fail "$name: a password reached the site: $(cat "$log")"
  grep -q '"blob": "kept"' "$log" || fail "$name: the page kept no blob: $(cat "$log")"
  # The engine's temporary files lie in the program's folder, in the folder of this start alone:
  # what the starts before left there is gone.
  engine_folders=$(find "$place"/localappdata/*/webview/tmp -mindepth 1 -maxdepth 1)
  [[ $(wc -l <<<"$engine_folders") -eq 1 ]] || fail "$name: the engine's temporary folders: $engine_folders"
  grep -rlq "$marker" "$engine_folders" || fail "$name: the site's blob is not in the engine's folder"
  in_tmp=$(find /tmp -maxdepth 1 -name 'Blob-*' -newer "$place/before-attacks" -exec grep -l "$marker" {} +)
  [[ -z "$in_tmp" ]] || fail "$name: the site's blob was written to /tmp: $in_tmp"
  written=$(find "$place/game" -mindepth 1 -not -name gravenholt-updater.exe; find "$place" -name '*.pdf' -o -name 'recently-used.xbel')
  [[ -z "$written" ]] || fail "$name: files were written: $written"
done

# 4. Closed while the page of the website spins (from 3 s after its attempt): the generic check
#    after the window closed finds the engine's page processes gone.
python3 "$here/hostile_site.py" --port "$port" --cert "$ca/server.pem" --key "$ca/server.key" \
  --log "$place/closed-busy.log" --attack busy --marker "$marker" &
site_pid=$!
for _ in $(seq 50); do curl -sk "https://localhost:$port/protected" >/dev/null && break; sleep 0.1; done
SITE_LOG="$place/closed-busy.log" on_display '
  reported() { grep -q "\"step\": \"$1\"" "$SITE_LOG" 2>/dev/null; }
  wait_for reported attempted || fail "the busy page made no attempt"
  sleep 4
'
kill "$site_pid"
wait "$site_pid" 2>/dev/null || true
echo "website frame test passed; screenshots in $artifacts"
