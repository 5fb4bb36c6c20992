# Shared helpers of the end-to-end tests. They expect DISPLAY (an X server of any size the
# demo lists; 640x360 in the test run), MERIDEL_BIN (the demo) and run from the repository
# root. Positions on the screen are computed from its size (screen_size).
set -euo pipefail

for tool in xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

E2E_TMP=$(mktemp -d)
DEMO_PID=
trap 'e2e_cleanup' EXIT

e2e_cleanup() {
  if [ -n "$DEMO_PID" ] && kill -0 "$DEMO_PID" 2>/dev/null; then
    pkill -9 -P "$DEMO_PID" 2>/dev/null || true
    kill -9 "$DEMO_PID" 2>/dev/null || true
  fi
  rm -rf "$E2E_TMP"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the demo (with any arguments given) in the background; its exit code lands in
# $E2E_TMP/rc.
start_demo() {
  ( set +e; "$MERIDEL_BIN" "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"; echo $? >"$E2E_TMP/rc" ) &
  DEMO_PID=$!
}

# Waits until the demo has ended and prints its exit code.
wait_demo_exit() {
  local timeout=${1:-60}
  for _ in $(seq $((timeout * 10))); do
    # The file exists a moment before the code is in it.
    if [ -s "$E2E_TMP/rc" ]; then cat "$E2E_TMP/rc"; return 0; fi
    sleep 0.1
  done
  fail "the demo did not end within ${timeout}s"
}

# Prints the id of the first visible window of that class once it exists.
wait_window_class() {
  local class=$1 timeout=${2:-30} id
  for _ in $(seq $((timeout * 10))); do
    id=$(xdotool search --onlyvisible --classname "^${class}\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  fail "no window of class '$class' within ${timeout}s"
}

# The set-up dialog's window (FLTK windows carry the class FLTK).
wait_dialog() {
  local timeout=${1:-30} id
  for _ in $(seq $((timeout * 10))); do
    for id in $(xdotool search --onlyvisible --classname '^FLTK$' 2>/dev/null || true); do
      if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = TACK ]; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  fail "the set-up dialog did not appear within ${timeout}s"
}

# Clicks at (x, y) inside a window.
click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Sends keys to a window after giving it the focus.
keys_to() {
  local window=$1; shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
  # Real key events (XTEST) to the focused window; FLTK and SDL ignore synthetic ones.
  xdotool key "$@"
}

# The colour of one screen pixel as "r g b" (0-255), from a screenshot file.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }

# The screen's width and height in pixels, as "W H".
screen_size() { xdotool getdisplaygeometry; }

# The process id of the demo itself (start_demo's subshell is its parent).
demo_pid() {
  local pid
  for _ in $(seq 50); do
    pid=$(pgrep -P "$DEMO_PID" 2>/dev/null | head -1 || true)
    if [ -n "$pid" ]; then echo "$pid"; return 0; fi
    sleep 0.1
  done
  fail "the demo's process did not start"
}
