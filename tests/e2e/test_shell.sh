#!/usr/bin/env bash
# The shell from the set-up dialog to the end: Exit, Run with Enter then Escape, and
# closing the window. Every path ends with exit code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"

echo "== Exit ends the program before any window appears"
start_demo
dialog=$(wait_dialog)
( while [ ! -f "$E2E_TMP/rc" ]; do xdotool search --classname '^TACK' >>"$E2E_TMP/windows" 2>/dev/null || true; sleep 0.05; done ) &
watcher=$!
sleep 0.3
# Exit sits left of Run at the bottom right of the dialog.
click_in "$dialog" 196 85
rc=$(wait_demo_exit 20)
wait $watcher || true
[ "$rc" = 0 ] || fail "Exit ended with code $rc"
[ ! -s "$E2E_TMP/windows" ] || fail "a render window was mapped after Exit"
rm -f "$E2E_TMP/rc"

echo "== Enter runs; the loading bar is drawn inside the letterbox band; Escape ends"
start_demo
dialog=$(wait_dialog)
sleep 0.3
keys_to "$dialog" Return
window=$(wait_window_class 'TACK \(FSAA\)' 60)
# Screenshots while loading. At 4:3 the band is the middle three quarters of the screen's
# height and the bar a tenth of the band, on its centre line from the left edge: its middle
# is bright, H/18 above and below it and the right edge (while the bar is short) dark.
read -r W H <<<"$(screen_size)"
mid=$((H / 2)) off=$((H / 18))
for i in $(seq -w 1 60); do
  xwd -root -silent >"$E2E_TMP/shot$i.xwd" 2>/dev/null || true
  sleep 0.05
done
found=
for shot in "$E2E_TMP"/shot*.xwd; do
  png=${shot%.xwd}.png
  convert "$shot" "$png" 2>/dev/null || continue
  read -r r _ _ <<<"$(pixel "$png" 2 $mid)"
  read -r above _ _ <<<"$(pixel "$png" 2 $((mid - off)))"
  read -r below _ _ <<<"$(pixel "$png" 2 $((mid + off)))"
  read -r right _ _ <<<"$(pixel "$png" $((W - 3)) $mid)"
  if [ "$r" -gt 200 ] && [ "$above" -lt 30 ] && [ "$below" -lt 30 ] && [ "$right" -lt 30 ]; then found=$png; break; fi
done
[ -n "$found" ] || fail "no screenshot shows the loading bar on the band's centre line"
echo "loading bar seen in $(basename "$found")"
sleep 1
keys_to "$window" Escape
rc=$(wait_demo_exit 180)
[ "$rc" = 0 ] || fail "Escape ended with code $rc"
rm -f "$E2E_TMP/rc"

echo "== A click below the last entry of each list keeps its selection; Run starts the show;"
echo "   closing the window ends the program"
start_demo
dialog=$(wait_dialog)
sleep 0.3
# Windowed this time: uncheck "Fullscreen" first. The dialog has its own fixed size: the
# mode list spans x 4..220 and the aspect list x 225..274, both y 4..67; on an X server with
# a single mode both end well above y 61.
click_in "$dialog" 12 87
click_in "$dialog" 112 61
click_in "$dialog" 249 61
click_in "$dialog" 250 85
window=$(wait_window_class 'TACK \(FSAA\)' 60)
for _ in $(seq 1800); do
  demo_reached_music && break
  [ -z "$(find_box)" ] || fail "a message box instead of the show"
  [ ! -f "$E2E_TMP/rc" ] || fail "the demo ended before the show"
  sleep 0.1
done
demo_reached_music || fail "the show did not start"
# The close box: the desktop asks the window to close (loading may still be going on; the
# request waits in the queue until the main loop takes it).
"$WM_CLOSE" "$window"
rc=$(wait_demo_exit 180)
[ "$rc" = 0 ] || fail "closing the window ended with code $rc"
echo "PASS"
