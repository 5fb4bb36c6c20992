#!/usr/bin/env bash
# The soundtrack as heard: with SDL's disk audio driver the demo writes what it plays; that
# must be the soundtrack from its first sample. Page Down moves the show on until it ends
# by itself at row 4224, with exit code 0.
source "$(dirname "$0")/lib.sh"

export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$E2E_TMP/heard.raw"

start_demo
dialog=$(wait_dialog)
sleep 0.3
keys_to "$dialog" Return
window=$(wait_window_class 'TACK \(FSAA\)' 60)

# Once the music has played a few seconds, what was written must be the soundtrack.
matched=
for _ in $(seq 240); do
  sleep 1
  [ -f "$SDL_DISKAUDIOFILE" ] || continue
  cp "$SDL_DISKAUDIOFILE" "$E2E_TMP/start.raw"
  set +e
  "$AUDIO_MATCH" "$E2E_TMP/start.raw" data/Tumbra.mp3 4
  status=$?
  set -e
  [ $status = 3 ] && fail "what was played is not the soundtrack"
  if [ $status = 0 ]; then matched=1; break; fi
done
[ -n "$matched" ] || fail "the soundtrack did not play"

# Page Down, 16 rows a press, until the show ends by itself.
for _ in $(seq 600); do
  [ -f "$E2E_TMP/rc" ] && break
  keys_to "$window" Next
  sleep 0.05
done
rc=$(wait_demo_exit 120)
[ "$rc" = 0 ] || fail "the show ended with code $rc"
echo PASS
