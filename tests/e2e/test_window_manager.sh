#!/usr/bin/env bash
# Under a window manager (openbox): the set-up dialog asks to stay above other windows, and
# the windowed render window has its frame, caption bar included, at the top-left corner of
# the screen, its client area just inside it.
source "$(dirname "$0")/lib.sh"
command -v openbox >/dev/null || fail "openbox is not installed"
command -v xprop >/dev/null || fail "xprop is not installed"

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

# Waits until a property of the window matches a pattern; prints the property.
wait_property() {
  local window=$1 property=$2 pattern=$3 value
  for _ in $(seq 100); do
    value=$(xprop -id "$window" "$property" 2>/dev/null || true)
    if grep -q "$pattern" <<<"$value"; then echo "$value"; return 0; fi
    sleep 0.1
  done
  fail "$property of window $window: '$value', expected '$pattern'"
}

start_demo
dialog=$(wait_dialog)
wait_property "$dialog" _NET_WM_STATE _NET_WM_STATE_ABOVE >/dev/null
echo "the dialog is in the 'above' layer"

# Windowed: uncheck "Fullscreen", then Run.
sleep 0.3
click_in "$dialog" 12 87
keys_to "$dialog" Return
window=$(wait_window_class 'TACK \(FSAA\)' 60)
# _NET_FRAME_EXTENTS = left, right, top, bottom
read -r left right top bottom <<<"$(wait_property "$window" _NET_FRAME_EXTENTS '= [0-9]' | sed 's/.*= //; s/,//g')"
[ "$top" -gt 0 ] || fail "openbox put no caption bar on the window"
placed=
for _ in $(seq 50); do
  x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{print $4}')
  y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/{print $4}')
  [ "$x" = "$left" ] && [ "$y" = "$top" ] && { placed=1; break; }
  sleep 0.1
done
[ -n "$placed" ] || fail "client area at ($x, $y); with a frame of left $left and top $top it belongs at ($left, $top)"
echo "frame at (0, 0), client area at ($x, $y)"

keys_to "$window" Escape
rc=$(wait_demo_exit 180)
[ "$rc" = 0 ] || fail "Escape ended with code $rc"
echo PASS
