#!/usr/bin/env bash
# The Windows program under Wine, end to end: the set-up dialog lists display modes; Enter
# runs; the loading bar and then, after the black pause, the picture appear inside the
# letterbox band; what the program plays through waveOut is the soundtrack from its first
# sample (ALSA's default device, in a configuration of this test's own, writes it to a
# file); Escape ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_demo.sh"

# The default device takes the audio as it comes and writes it raw into a file; there is no
# sound card behind it.
cat >"$WINE_TMP/asound.conf" <<EOF
pcm.!default {
  type file
  slave.pcm { type null }
  file "$WINE_TMP/heard.raw"
  format "raw"
}
EOF
export ALSA_CONFIG_PATH="$WINE_TMP/asound.conf"

start_demo
dialog=$(wait_dialog)
sleep 1
shot dialog
[ "$(listed_modes)" -gt 0 ] || fail "the dialog lists no display mode"
keys_to "$dialog" Return

# Full screen in the first listed mode at 4:3: the 16:9 band is three quarters of the
# screen's height, centred.
read -r width height <<<"$(screen_size)"
band_top=$((height / 8))
centre=$((height / 2))

# The loading bar: white on the band's centre line from the left edge, black above it.
bar=
for _ in $(seq 600); do
  [ -f "$WINE_TMP/rc" ] && fail "the program ended while loading"
  grab "$WINE_TMP/now.png"
  read -r r _ _ <<<"$(pixel "$WINE_TMP/now.png" 2 "$centre")"
  read -r above _ _ <<<"$(pixel "$WINE_TMP/now.png" 2 $((centre - height / 8)))"
  if [ "$r" -gt 200 ] && [ "$above" -lt 30 ]; then bar=1; break; fi
  sleep 0.2
done
[ -n "$bar" ] || { explain; fail "the loading bar did not appear"; }
keep "$WINE_TMP/now.png" loading

# The show: once the music plays, the band holds a picture and the bars above and below it
# stay black.
wait_music 240 || { explain; fail "no sound reached the audio device"; }
sleep 6
grab "$WINE_TMP/show1.png"
keep "$WINE_TMP/show1.png" show-1
lit=$(lit_rows "$WINE_TMP/show1.png" "$band_top" $((height - band_top)))
[ "$lit" -gt 0 ] || fail "the band shows no picture"
[ "$(lit_rows "$WINE_TMP/show1.png" 0 $((band_top - 2)))" = 0 ] || fail "the bar above the band is not black"
[ "$(lit_rows "$WINE_TMP/show1.png" $((height - band_top + 2)) "$height")" = 0 ] ||
  fail "the bar below the band is not black"

# What was heard is the soundtrack, sample for sample. The 32-bit program's decoder rounds its
# synthesis differently from the 64-bit Linux one that decodes the reference: one step at most.
within=0
[ "${MERIDEL_WINE_ARCH:-x86_64}" = i686 ] && within=1
matched=
for _ in $(seq 60); do
  cp "$WINE_TMP/heard.raw" "$WINE_TMP/start.raw"
  set +e
  "$AUDIO_MATCH" "$WINE_TMP/start.raw" data/Tumbra.mp3 4 gaps within=$within
  status=$?
  set -e
  [ $status = 3 ] && fail "what was played is not the soundtrack"
  if [ $status = 0 ]; then matched=1; break; fi
  sleep 1
done
[ -n "$matched" ] || fail "the soundtrack did not play"

# A later moment: Page Down moves the music, and the picture follows it.
for _ in $(seq 40); do keys_to "$(render_window)" Next; sleep 0.1; done
sleep 4
grab "$WINE_TMP/show2.png"
keep "$WINE_TMP/show2.png" show-2

keys_to "$(render_window)" Escape
rc=$(wait_demo_exit 120)
[ "$rc" = 0 ] || fail "Escape ended with code $rc"
echo PASS
