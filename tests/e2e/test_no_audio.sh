#!/usr/bin/env bash
# No audio output: the audio driver cannot be opened. The music clock reports "failed to init
# bass" in a message box, after one line on standard error with SDL's reason and the
# SDL_AUDIODRIVER choices; Return ends the demo with exit code 0. Under the developer override
# the report returns, the soundtrack cannot play without an output ("error opening tune"
# follows), and the show runs standing at the first row until Escape.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"
export SDL_AUDIODRIVER=nonexistent

# Closes every box that appears until the demo ends or stands still for `quiet` seconds;
# prints the number of boxes.
close_boxes() {
  local quiet=$1 boxes=0 idle=0 box
  while [ ! -f "$E2E_TMP/rc" ] && [ $idle -lt $((quiet * 10)) ]; do
    box=$(find_box)
    if [ -n "$box" ]; then
      boxes=$((boxes + 1))
      idle=0
      keys_to "$box" Return
      for _ in $(seq 50); do [ "$(find_box)" = "$box" ] || break; sleep 0.1; done
    else
      idle=$((idle + 1))
      sleep 0.1
    fi
  done
  echo $boxes
}

check_clean() {
  if ! bad_content_clean; then
    cat "$E2E_TMP/stderr" >&2
    fail "$1: sanitizer report"
  fi
}

echo "== The report ends the demo"
start_demo
run_from_dialog
for _ in $(seq 1200); do [ -n "$(find_box)" ] || [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
[ -n "$(find_box)" ] || fail "no message box"
boxes=$(close_boxes 20)
[ -f "$E2E_TMP/rc" ] || fail "the demo went on after the report"
rc=$(wait_demo_exit 30)
check_clean "no audio"
[ "$boxes" = 1 ] || fail "$boxes boxes instead of one"
[ "$rc" = 0 ] || fail "exit code $rc"
! demo_reached_music || fail "an audio device was opened"
# The box names no cause; standard error has SDL's and the choices of SDL_AUDIODRIVER.
grep -q '^meridel: no sound output (SDL, SDL_AUDIODRIVER=nonexistent: .*SDL_AUDIODRIVER=dummy' "$E2E_TMP/stderr" ||
  { cat "$E2E_TMP/stderr" >&2; fail "no line on stderr saying why there is no sound"; }
rm -f "$E2E_TMP/rc"

echo "== Under the developer override the show runs without music"
export FUCK_TACK=
start_demo
unset FUCK_TACK
run_from_dialog
for _ in $(seq 1200); do [ -n "$(find_box)" ] || [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
boxes=$(close_boxes 5)
[ "$boxes" = 2 ] || fail "$boxes boxes instead of two (no output, then no tune)"
[ ! -f "$E2E_TMP/rc" ] || fail "the demo ended after the reports"
keys_to "$(wait_window_class 'TACK \(FSAA\)' 10)" Escape
rc=$(wait_demo_exit 30)
check_clean "no audio, developer override"
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS"
