#!/usr/bin/env bash
# The Windows program under Wine without any audio device (ALSA, in a configuration of this
# test's own, has none): after loading, the music clock reports "failed to init bass" and
# closing the box ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_demo.sh"

: >"$WINE_TMP/asound.conf"
export ALSA_CONFIG_PATH="$WINE_TMP/asound.conf"

start_demo
dialog=$(wait_dialog)
sleep 1
keys_to "$dialog" Return
for _ in $(seq 2400); do
  [ -n "$(box_texts)" ] || [ -f "$WINE_TMP/rc" ] && break
  sleep 0.1
done
[ "$(box_texts)" = "failed to init bass" ] || fail "reports: '$(box_texts)' instead of \"failed to init bass\""
sleep 1
keys_to "$(tack_windows | sort -k2,2n | head -1 | cut -d' ' -f1)" Return
rc=$(wait_demo_exit 60)
[ "$rc" = 0 ] || fail "exit code $rc"
[ "$(box_texts | wc -l)" = 1 ] || fail "more than one report: $(box_texts)"
echo PASS
