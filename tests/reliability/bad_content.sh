# Runs the demo over a copy of data/ with one file made bad: missing, empty, truncated (its
# first half) or garbage (seeded random bytes of the same length). Sourced by the end-to-end
# test of bad content and by bad_content_table.sh, after tests/e2e/lib.sh.

# Every sanitizer report starts with one of these.
SANITIZER_PATTERN='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer'

# Makes $1/data: links to the real files, with $2 made bad as $3 says.
bad_content_prepare() {
  local dir=$1 file=$2 kind=$3 source=$MERIDEL_SOURCE_DIR/data size
  rm -rf "$dir"
  mkdir -p "$dir/data"
  for path in "$source"/*; do
    [ "$(basename "$path")" = "$file" ] || ln -s "$path" "$dir/data/"
  done
  size=$(stat -c %s "$source/$file")
  case $kind in
    missing) ;;
    empty) : >"$dir/data/$file" ;;
    truncated) head -c $((size / 2)) "$source/$file" >"$dir/data/$file" ;;
    garbage)
      # The same bytes on every run: the seed is the file's name.
      perl -e 'my ($name, $size) = @ARGV; my $seed = 0; $seed = ($seed * 31 + ord) % 2147483647 for split //, $name;
               srand($seed); binmode STDOUT; my $left = $size;
               while ($left > 0) { my $n = $left < 65536 ? $left : 65536; print pack("C*", map { int rand 256 } 1 .. $n); $left -= $n; }' \
        "$file" "$size" >"$dir/data/$file" ;;
    *) fail "unknown kind of bad content: $kind" ;;
  esac
}

# The processes under start_demo's subshell: the demo, or whatever runs it.
demo_processes() {
  local pid
  for pid in $(pgrep -P "${1:-$DEMO_PID}" 2>/dev/null || true); do
    echo "$pid"
    demo_processes "$pid"
  done
}

# True once the demo has opened its audio device: start-up has reached the music, so every
# content file but the track files has been read.
demo_reached_music() {
  local pid
  for pid in $(demo_processes); do
    grep -qs '^SDLAudio' /proc/"$pid"/task/*/comm && return 0
  done
  return 1
}

# The message box on screen (an FLTK window named TACK once the dialog is gone), if any.
find_box() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^FLTK$' 2>/dev/null || true); do
    if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = TACK ]; then echo "$id"; return 0; fi
  done
}

# Answers the set-up dialog with Return and waits until it has gone, so that the next FLTK
# window named TACK is a message box.
run_from_dialog() {
  local dialog
  dialog=$(wait_dialog 60)
  # A key sent the moment the dialog is mapped may come before it can take the focus;
  # Return again while the dialog is still there. Only after a long look: the keys go to
  # whichever window has the focus, and a demo that took the first Return may show its
  # message box at once (a bad soundtrack), which a second Return would close unseen. A
  # dialog that took the key goes within that time, however busy the machine.
  for _ in $(seq 5); do
    keys_to "$dialog" Return
    for _ in $(seq 150); do
      xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable || return 0
      sleep 0.1
    done
  done
  fail "the set-up dialog stayed after Return"
}

# Runs one case in $E2E_TMP/case after the dialog has been answered and prints what was seen
# ("box" for each message box, closed with Return; "show" when the demo reached the music and
# played for three seconds, then ended with Escape), then the exit code. A screenshot of the
# first box is left in $E2E_TMP/box.png.
bad_content_case() {
  local file=$1 kind=$2 dir=$E2E_TMP/case box seen="" played=0 window
  bad_content_prepare "$dir" "$file" "$kind"
  rm -f "$E2E_TMP/rc" "$E2E_TMP/box.png"
  pushd "$dir" >/dev/null
  start_demo
  popd >/dev/null
  run_from_dialog
  for _ in $(seq 1800); do
    [ -f "$E2E_TMP/rc" ] && break
    box=$(find_box)
    if [ -n "$box" ]; then
      [ -f "$E2E_TMP/box.png" ] || import -window root "$E2E_TMP/box.png" 2>/dev/null || true
      seen="$seen box"
      keys_to "$box" Return
      # The box takes a moment to go; never count one box twice.
      for _ in $(seq 50); do [ "$(find_box)" = "$box" ] || break; sleep 0.1; done
      continue
    fi
    if demo_reached_music; then
      played=$((played + 1))
      if [ $played -ge 30 ]; then
        seen="$seen show"
        window=$(wait_window_class 'TACK \(FSAA\)' 10)
        keys_to "$window" Escape
        break
      fi
    fi
    sleep 0.1
  done
  echo "${seen# } $(wait_demo_exit 60)"
}

# True when the last case's standard error holds no sanitizer report.
bad_content_clean() { ! grep -Eq "$SANITIZER_PATTERN" "$E2E_TMP/stderr"; }
