#!/usr/bin/env bash
# A soundtrack shorter than the show: once its last sample has been heard the demo ends by
# itself with exit code 0, as on Escape, instead of standing at that row for good. The music
# is three seconds made here (a sweep encoded with lame) over links to the real content.
source "$(dirname "$0")/lib.sh"

command -v lame >/dev/null || { echo "SKIP: lame is not installed" >&2; exit 77; }
command -v sox >/dev/null || { echo "SKIP: sox is not installed" >&2; exit 77; }
run="$E2E_TMP/run"
mkdir -p "$run/data"
for path in "$PWD"/data/*; do
  [ "$(basename "$path")" = Tumbra.mp3 ] || ln -s "$path" "$run/data/"
done
sox -n -r 44100 -c 2 -b 16 "$E2E_TMP/short.wav" synth 3 sine 300-2000 sine 1500-300 vol 0.5
lame --quiet -b 192 "$E2E_TMP/short.wav" "$run/data/Tumbra.mp3"
frames=$((3 * 44100))

export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$E2E_TMP/heard.raw"
MERIDEL_BIN=$(readlink -f "$MERIDEL_BIN")
cd "$run"
start_demo
dialog=$(wait_dialog 60)
sleep 0.3
keys_to "$dialog" Return
wait_window_class 'TACK \(FSAA\)' 120 >/dev/null
# No key after the dialog: the show has to end by itself. The limit only catches a demo that
# stands at the music's end (loading on a busy machine takes a while).
rc=$(wait_demo_exit 300)
[ "$rc" = 0 ] || fail "the show ended with code $rc: $(cat "$E2E_TMP/stderr")"
# The device was handed every sample of the music, counted from its first, before the end.
heard=$(perl -e 'local $/; open my $f, "<:raw", $ARGV[0] or die; my @s = unpack "s<*", <$f>;
                 my $i = 0; $i += 2 while $i < @s && $s[$i] == 0 && $s[$i + 1] == 0; print int((@s - $i) / 2)' \
        "$SDL_DISKAUDIOFILE")
[ "$heard" -ge "$frames" ] || fail "the show ended after $heard of the music's $frames frames"
echo PASS
