#!/usr/bin/env bash
# The Windows program under Wine without any audio device (ALSA, in a configuration of this
# test's own, has none): after loading, the music clock reports "failed to init bass" and
# closing the box ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_demo.sh"

run_to_no_audio_report
echo PASS
