#!/usr/bin/env bash
# meridel.exe started from another folder than its own finds data/ beside itself, as the zip
# has it: loading gets through every model, image and shader to the music, which (with no
# audio device, as in test_no_audio) is the one report.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_demo.sh"

: >"$WINE_TMP/asound.conf"
export ALSA_CONFIG_PATH="$WINE_TMP/asound.conf"

mkdir -p "$WINE_TMP/zip" "$WINE_TMP/elsewhere"
cp "$MERIDEL_EXE" "$(dirname "$MERIDEL_EXE")/libmpg123-0.dll" "$WINE_TMP/zip/"
ln -s "$PWD/data" "$WINE_TMP/zip/data"
MERIDEL_EXE=$WINE_TMP/zip/meridel.exe
cd "$WINE_TMP/elsewhere"

start_demo
dialog=$(wait_dialog)
sleep 1
keys_to "$dialog" Return
for _ in $(seq 2400); do
  [ -n "$(box_texts)" ] || [ -f "$WINE_TMP/rc" ] && break
  sleep 0.1
done
[ "$(box_texts)" = "failed to init bass" ] || { explain; fail "reports: '$(box_texts)' instead of \"failed to init bass\""; }
sleep 1
keys_to "$(tack_windows | sort -k2,2n | head -1 | cut -d' ' -f1)" Return
rc=$(wait_demo_exit 60)
[ "$rc" = 0 ] || fail "exit code $rc"
echo PASS
