#!/usr/bin/env bash
# meridel.exe started from another folder than its own finds data/ beside itself, as the zip
# has it: loading gets through every model, image and shader to the music, which (with no
# audio device, as in test_no_audio) is the one report.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_demo.sh"

mkdir -p "$WINE_TMP/zip" "$WINE_TMP/elsewhere"
cp "$MERIDEL_EXE" "$(dirname "$MERIDEL_EXE")/libmpg123-0.dll" "$WINE_TMP/zip/"
ln -s "$PWD/data" "$WINE_TMP/zip/data"
MERIDEL_EXE=$WINE_TMP/zip/meridel.exe
cd "$WINE_TMP/elsewhere"

run_to_no_audio_report
echo PASS
