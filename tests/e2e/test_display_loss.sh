#!/usr/bin/env bash
# The X server goes away under the demo: in the set-up dialog, while loading, in a message box
# and during the show. Each time the demo ends promptly by itself, with a line on stderr that
# names the lost display, exit code 0, and no crash or sanitizer report. The live preview,
# where it is built beside the demo, ends the same way with its code for a failure, 1. Every
# case runs on an X server of its own, on a display number it picks itself, then killed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"
command -v Xvfb >/dev/null || fail "Xvfb is not installed"

XVFB_PID=
trap 'stop_server; e2e_cleanup' EXIT

stop_server() { [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true; }

# Starts an X server and points DISPLAY at it. The server takes the first display number it
# can lock itself (-displayfd), so that no other server started at the same moment gets it.
start_server() {
  local number
  : >"$E2E_TMP/display"
  Xvfb -displayfd 5 -screen 0 640x360x24 -nolisten tcp 5>"$E2E_TMP/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do grep -q . "$E2E_TMP/display" && break; sleep 0.1; done
  number=$(head -1 "$E2E_TMP/display")
  [ -n "$number" ] && kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start"
  export DISPLAY=":$number"
}

# Kills the X server and expects the program gone within `limit` seconds (a safety net for a
# hang, on a busy machine), cleanly, saying why and with the exit code `expected` (0 for
# the demo).
lose_display() {
  local what=$1 expected=${2:-0} program=${3:-meridel} limit=60 rc
  [ ! -f "$E2E_TMP/rc" ] || fail "$what: the demo ended before the display went"
  kill "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  # The file exists a moment before the code is in it.
  for _ in $(seq $((limit * 10))); do [ -s "$E2E_TMP/rc" ] && break; sleep 0.1; done
  [ -s "$E2E_TMP/rc" ] || fail "$what: still running ${limit}s after the X server went"
  rc=$(cat "$E2E_TMP/rc")
  if ! bad_content_clean || ! grep -qx "$program: lost the connection to the display $DISPLAY" "$E2E_TMP/stderr" ||
      [ "$rc" != "$expected" ]; then
    cat "$E2E_TMP/stderr" >&2
    fail "$what: exit code $rc, and the output above"
  fi
  echo "$what: $(grep 'lost the connection' "$E2E_TMP/stderr"), exit code $rc"
  rm -f "$E2E_TMP/rc"
}

echo "== In the set-up dialog"
start_server
start_demo
wait_dialog >/dev/null
lose_display "dialog"

echo "== While loading"
start_server
start_demo
run_from_dialog
wait_window_class 'TACK \(FSAA\)' 60 >/dev/null
! demo_reached_music || fail "loading ended before the display could go"
lose_display "loading"

echo "== In a message box (no audio output: \"failed to init bass\")"
start_server
SDL_AUDIODRIVER=nonexistent start_demo
run_from_dialog
for _ in $(seq 1800); do [ -n "$(find_box)" ] || [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
[ -n "$(find_box)" ] || fail "no message box"
lose_display "message box"

echo "== During the show"
start_server
start_demo
run_from_dialog
for _ in $(seq 1800); do demo_reached_music && break; [ ! -f "$E2E_TMP/rc" ] || break; sleep 0.1; done
if ! demo_reached_music; then
  cat "$E2E_TMP/stderr" >&2
  fail "the show did not start (exit code $(cat "$E2E_TMP/rc" 2>/dev/null))"
fi
sleep 1
lose_display "show"

echo "== The live preview, playing"
preview=$(dirname "$MERIDEL_BIN")/meridel-preview
if [ -x "$preview" ]; then
  start_server
  MERIDEL_BIN=$preview start_demo --size 192x108
  for _ in $(seq 1800); do grep -qs '^started in' "$E2E_TMP/stdout" && break; [ ! -f "$E2E_TMP/rc" ] || break; sleep 0.1; done
  grep -qs '^started in' "$E2E_TMP/stdout" || { cat "$E2E_TMP/stderr" >&2; fail "the preview did not start"; }
  sleep 1
  lose_display "preview" 1 meridel-preview
else
  echo "preview: not built here (tools off), nothing to check"
fi
echo PASS
