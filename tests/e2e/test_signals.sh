#!/usr/bin/env bash
# Termination requests: SIGTERM or SIGINT (Ctrl+C) ends the demo promptly, with exit code 0
# and through its own shutdown, wherever it is: the set-up dialog, loading, a message box,
# the show.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"

# Sends the signal to the demo and expects it gone, with exit code 0, within `limit`
# seconds; one loading step under the sanitizers takes a few seconds at most.
end_with() {
  local signal=$1 limit=$2 what=$3 pid rc
  pid=$(demo_pid)
  kill -s "$signal" "$pid"
  for _ in $(seq $((limit * 10))); do [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
  [ -f "$E2E_TMP/rc" ] || fail "$what: still running ${limit}s after SIG$signal"
  rc=$(cat "$E2E_TMP/rc")
  [ "$rc" = 0 ] || fail "$what: SIG$signal ended it with code $rc"
  if ! bad_content_clean; then
    cat "$E2E_TMP/stderr" >&2
    fail "$what: sanitizer report"
  fi
  echo "$what: SIG$signal ended it with code 0"
  rm -f "$E2E_TMP/rc"
}

echo "== In the set-up dialog"
start_demo
wait_dialog >/dev/null
end_with TERM 5 "dialog"

echo "== While loading"
start_demo
run_from_dialog
wait_window_class 'TACK \(FSAA\)' 60 >/dev/null
sleep 1
! demo_reached_music || fail "loading ended before the signal could be sent"
end_with INT 20 "loading"

echo "== In a message box (no audio output: \"failed to init bass\")"
SDL_AUDIODRIVER=nonexistent start_demo
run_from_dialog
for _ in $(seq 1800); do [ -n "$(find_box)" ] || [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
[ -n "$(find_box)" ] || fail "no message box"
end_with TERM 5 "message box"

echo "== During the show"
start_demo
run_from_dialog
for _ in $(seq 1800); do demo_reached_music && break; [ ! -f "$E2E_TMP/rc" ] || break; sleep 0.1; done
demo_reached_music || fail "the show did not start"
sleep 1
end_with INT 5 "show"
echo PASS
