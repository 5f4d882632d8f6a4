# The place the runtime tests run the real program in, sourced by them: a game folder with the
# program, folders of its own, and the build's runtime archive, a small stand-in, served over
# https on loopback by tests/publisher/serve.py, with the steps that look at what came of it.
# Expects: program, x11_tool, artifacts, archive, port, ca, python.
source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

place=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$place" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$place/game" "$place/appdata" "$place/localappdata" "$place/cache" "$place/home" "$place/served/runtime" \
  "$artifacts"
cp "$program" "$place/game/gravenholt-updater.exe"
cp "$archive" "$place/served/runtime/"
export APPDATA="$place/appdata" LOCALAPPDATA="$place/localappdata" XDG_CACHE_HOME="$place/cache" HOME="$place/home"
export PLACE="$place" X11_TOOL="$x11_tool" ARTIFACTS="$artifacts" WINDOW_STEPS="$(dirname "$0")/window_steps.sh"
source "$WINDOW_STEPS"

"$python" "$source_root/tests/publisher/serve.py" --root "$place/served" --ports "$port,0,0" \
  --tls-cert "$ca/server.pem" --tls-key "$ca/server.key" --ports-file "$place/ports.json" --lifetime 600 \
  </dev/null >"$place/serve.log" 2>&1 &
server_pid=$!
eventually test -s "$place/ports.json"
control="http://127.0.0.1:$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["control"])' "$place/ports.json")"
export CONTROL="$control"
archive_path="/runtime/$(basename "$archive")"
fault() { curl -sf -X POST -d "{\"server\": 0, \"path\": \"$archive_path\", \"fault\": $1}" "$control/faults" >/dev/null; }
reset_server() { curl -sf -X POST -d '{}' "$control/reset" >/dev/null; }
release_stalls() { curl -sf -X POST -d '{}' "$control/release" >/dev/null; }
requests() { curl -sf "$control/requests"; }

store="$place/localappdata/com.gravenholt.launcher/embedded-webview2"
log="$place/localappdata/com.gravenholt.launcher/runtime-bootstrap.log"
export STORE="$store" LOG="$log"
digest=$(sha256sum "$archive" | cut -d' ' -f1)
prepared="$store/109.0.1518.78-x64-${digest:0:12}"
# The log's messages without their process ids.
messages() { sed 's/^[0-9]*: //' "$log"; }
expect_messages() {
  local expected
  expected=$(printf '%s\n' "$@")
  if [[ "$(messages)" != "$expected" ]]; then
    echo "bootstrap log differs:"; diff <(echo "$expected") <(messages) || true; exit 1
  fi
}
run_program() {  # exit code of the program under a virtual display, stopped when it hangs
  local status=0
  xvfb-run -a -s "-screen 0 1280x800x24" timeout "$patience" "$place/game/gravenholt-updater.exe" "$@" >&2 ||
    status=$?
  echo "$status"
}

probe_line='Selected downloaded runtime; version probe: Ok("WebKitGTK '
