# Helpers of the end-to-end tests of meridel.exe under Wine, after lib.sh. They expect
# MERIDEL_EXE (the program, 64- or 32-bit), AUDIO_MATCH (tests/e2e/audio_match of the Linux build)
# and DISPLAY, and run from the repository root, whose data/ the program reads. When
# MERIDEL_WINDOWS_SHOTS names a folder, the screenshots the tests take are kept there.

for tool in xdotool xwd convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# Starts the program; its exit code lands in $WINE_TMP/rc. Wine reports the texts of message
# boxes and the entries added to list boxes on standard error (its msgbox and listbox
# channels), which is how the tests read them.
start_demo() {
  rm -f "$WINE_TMP/rc"
  (
    set +e
    WINEDEBUG=-all,trace+msgbox,trace+listbox,trace+class wine "${MERIDEL_EXE:?}" >"$WINE_TMP/stdout" 2>"$WINE_TMP/stderr"
    echo $? >"$WINE_TMP/rc"
  ) &
  WINE_PID=$!
}

# What the program reported, for a failing test's log.
explain() {
  echo "message boxes: $(box_texts | tr '\n' '|')" >&2
  [ -f "$WINE_TMP/rc" ] && echo "exit code: $(cat "$WINE_TMP/rc")" >&2
  grep -v ':trace:' "$WINE_TMP/stderr" | tail -20 >&2 || true
}

# Waits until the program has ended and prints its exit code.
wait_demo_exit() {
  local timeout=${1:-60}
  for _ in $(seq $((timeout * 10))); do
    if [ -f "$WINE_TMP/rc" ]; then cat "$WINE_TMP/rc"; return 0; fi
    sleep 0.1
  done
  fail "the program did not end within ${timeout}s"
}

# Visible top-level windows captioned "TACK", as "id width height" lines.
tack_windows() {
  local id
  for id in $(xdotool search --onlyvisible --name '^TACK$' 2>/dev/null || true); do
    xdotool getwindowgeometry "$id" 2>/dev/null |
      awk -v id="$id" '/Geometry:/ { split($2, size, "x"); print id, size[1], size[2] }'
  done
}

# The set-up dialog: the first window captioned "TACK" (nothing else is open before Run).
wait_dialog() {
  local timeout=${1:-60} line
  for _ in $(seq $((timeout * 10))); do
    line=$(tack_windows | head -1)
    if [ -n "$line" ]; then echo "${line%% *}"; return 0; fi
    [ -f "$WINE_TMP/rc" ] && fail "the program ended before its dialog appeared"
    sleep 0.1
  done
  fail "the set-up dialog did not appear within ${timeout}s"
}

# The render window: the largest window captioned "TACK".
render_window() { tack_windows | sort -k2,2n -k3,3n | tail -1 | cut -d' ' -f1; }

# Entries the dialog added to its mode list ("...: W x H, B bpp F Hz").
listed_modes() { grep -c 'added item.*bpp.*Hz' "$WINE_TMP/stderr" || true; }

# Texts of the message boxes the program showed.
box_texts() { sed -n 's/.*MSGBOX_OnInit L"\(.*\)"$/\1/p' "$WINE_TMP/stderr"; }

keys_to() {
  local window=$1; shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
  xdotool key "$@"
}

screen_size() { xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }

# A screenshot of the whole screen as PNG.
# A window that goes away while the server copies the screen can fail the copy: try again.
grab() {
  local attempt
  for attempt in 1 2 3 4 5; do
    if xwd -root -silent >"$WINE_TMP/grab.xwd" 2>/dev/null && convert "xwd:$WINE_TMP/grab.xwd" "$1" 2>/dev/null; then
      return 0
    fi
    sleep 0.2
  done
  fail "no screenshot"
}

# Keeps a screenshot for a person to look at, when asked to.
keep() {
  if [ -n "${MERIDEL_WINDOWS_SHOTS:-}" ]; then
    mkdir -p "$MERIDEL_WINDOWS_SHOTS"
    cp "$1" "$MERIDEL_WINDOWS_SHOTS/$2.png"
  fi
}
shot() { grab "$WINE_TMP/$1.png"; keep "$WINE_TMP/$1.png" "$1"; }

# The colour of one pixel as "r g b" (0-255).
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }

# How many rows from y0 up to y1 (exclusive) are not black on average.
lit_rows() {
  local image=$1 y0=$2 y1=$3
  [ "$y1" -gt "$y0" ] || { echo 0; return; }
  convert "$image" -crop "x$((y1 - y0))+0+$y0" +repage -colorspace gray -scale "1x$((y1 - y0))!" -depth 8 gray:- |
    od -An -v -tu1 -w1 | awk '$1 > 12 { n++ } END { print n + 0 }'
}

# Waits until the audio device has been given sound (not only silence).
wait_music() {
  local timeout=$1
  for _ in $(seq $((timeout * 2))); do
    [ -f "$WINE_TMP/rc" ] && return 1
    if [ -s "$WINE_TMP/heard.raw" ] && [ "$(tr -d '\000' <"$WINE_TMP/heard.raw" | wc -c)" -gt 0 ]; then
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# True when the program registered a window class of that name (Wine's class channel).
registered_class() { grep -q "name=L\"$1\"" "$WINE_TMP/stderr"; }

# Without an audio device (an ALSA configuration of the test's own, with none), Run gets through
# loading every model, image and shader to the music, which reports "failed to init bass":
# answers the dialog, checks that this is the one report, closes it and checks the exit code.
run_to_no_audio_report() {
  : >"$WINE_TMP/asound.conf"
  export ALSA_CONFIG_PATH="$WINE_TMP/asound.conf"
  start_demo
  local dialog rc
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
  [ "$(box_texts | wc -l)" = 1 ] || fail "more than one report: $(box_texts)"
}
