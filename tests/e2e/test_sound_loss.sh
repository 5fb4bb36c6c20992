#!/usr/bin/env bash
# The sound device lost while the show plays: SDL's disk driver writes the sound into a file
# on a small tmpfs, which fills some seconds into the show; the driver then takes its device
# for lost. The demo reports "sound device lost" in one message box and Return ends it with
# exit code 0. Under the developer override the box returns once and the show goes on until
# Escape. Mounting needs the right to (root in the test run); without it the test is skipped.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"

SMALL_DISK=$E2E_TMP/small
mkdir -p "$SMALL_DISK"
# 2 MB: about 12 s of sound at 44100 Hz stereo, reached after the show has begun.
if ! mount -t tmpfs -o size=2m meridel-sound "$SMALL_DISK" 2>"$E2E_TMP/mount.err"; then
  echo "SKIP: cannot mount a small tmpfs to fill: $(cat "$E2E_TMP/mount.err")"
  exit 77
fi
# The demo goes first, so that nothing holds the disk; a lazy unmount if something still does.
finish() {
  if [ -n "$DEMO_PID" ] && kill -0 "$DEMO_PID" 2>/dev/null; then
    pkill -9 -P "$DEMO_PID" 2>/dev/null || true
    wait "$DEMO_PID" 2>/dev/null || true
  fi
  umount "$SMALL_DISK" 2>/dev/null || umount -l "$SMALL_DISK" 2>/dev/null || true
  e2e_cleanup
}
trap finish EXIT
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$SMALL_DISK/heard.raw

# Waits (a safety net of minutes for a busy machine) for the box, checks that the show
# played into the disk before it came, and shows a picture of it in $E2E_TMP/box.png.
wait_loss_box() {
  local box
  for _ in $(seq 3000); do box=$(find_box); [ -n "$box" ] || [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
  [ -n "$box" ] || { cat "$E2E_TMP/stderr" >&2; fail "$1: no message box"; }
  # The sound filled the disk: the device was lost while it played, not at its opening.
  [ "$(stat -c %s "$SDL_DISKAUDIOFILE")" -gt 1000000 ] || fail "$1: the box came before the disk was full"
  import -window root "$E2E_TMP/box.png" 2>/dev/null || true
  echo "$box"
}

# Closes the box with Return and prints how many boxes came in the next `quiet` seconds.
close_and_count() {
  local box=$1 quiet=$2 more=0 next
  keys_to "$box" Return
  for _ in $(seq 50); do [ "$(find_box)" = "$box" ] || break; sleep 0.1; done
  for _ in $(seq $((quiet * 10))); do
    [ ! -f "$E2E_TMP/rc" ] || break
    next=$(find_box)
    if [ -n "$next" ]; then more=$((more + 1)); keys_to "$next" Return; sleep 0.5; fi
    sleep 0.1
  done
  echo "$more"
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
box=$(wait_loss_box "report")
more=$(close_and_count "$box" 5)
rc=$(wait_demo_exit 60)
check_clean "report"
[ "$more" = 0 ] || fail "$more boxes after the first"
[ "$rc" = 0 ] || fail "exit code $rc"
echo "report: one box, exit code 0"
rm -f "$E2E_TMP/rc" "$SDL_DISKAUDIOFILE"

echo "== Under the developer override the show goes on"
export FUCK_TACK=
start_demo
unset FUCK_TACK
run_from_dialog
box=$(wait_loss_box "override")
more=$(close_and_count "$box" 5)
[ "$more" = 0 ] || fail "$more boxes after the first: the loss is reported more than once"
[ ! -f "$E2E_TMP/rc" ] || fail "the demo ended after the report under the override"
keys_to "$(wait_window_class 'TACK \(FSAA\)' 10)" Escape
rc=$(wait_demo_exit 60)
check_clean "override"
[ "$rc" = 0 ] || fail "exit code $rc"
echo "override: one box, the show went on, Escape ended it with exit code 0"
echo PASS
